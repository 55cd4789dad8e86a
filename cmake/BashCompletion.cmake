# The bash completion of the four programs: one file, installed under each program's name in
# share/bash-completion/completions, where bash-completion looks a command's completion up
# when it is first completed (~/.local/share/bash-completion/completions for a prefix ~/.local).
foreach(program vyr-mkarchive vyr-lsarchive vyr-restore vyr-attrib)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/vyr-archive.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
