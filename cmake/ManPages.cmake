# Manual pages are installed gzipped, as man reads them and as a Debian package must hold them.
# gzip -n keeps the name and time out of the file, so one page always packs to the same bytes.
find_program(VYR_GZIP gzip REQUIRED)

# vyr_install_man_page(NAME): docs/NAME.1 packed at build time and installed into man1.
function(vyr_install_man_page name)
  set(page ${PROJECT_SOURCE_DIR}/docs/${name}.1)
  set(copy ${CMAKE_BINARY_DIR}/man/${name}.1)
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${page} ${copy}
    COMMAND ${VYR_GZIP} -9nf ${copy}
    DEPENDS ${page}
    VERBATIM)
  add_custom_target(${name}-man-page ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
