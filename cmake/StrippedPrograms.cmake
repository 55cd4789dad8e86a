# `cmake --install --strip` and the Debian package (CPACK_STRIP_FILES) strip the programs'
# symbols; this also takes out the sections a program never reads at run time, the compilers'
# .comment and the .note section, as a distribution's packaging does. It runs after the
# programs' own install rules, so it is included after the folders that install them.
find_program(VYR_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy REQUIRED)
set(programs vyr-mkarchive vyr-lsarchive vyr-restore vyr-attrib)
list(TRANSFORM programs REPLACE "^(.+)$" "$<TARGET_FILE_NAME:\\1>")
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${programs})
      execute_process(COMMAND \"${VYR_OBJCOPY}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
