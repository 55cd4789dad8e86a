# What the install rules put in share/doc/vyr-archive, for cmake --install and the Debian
# package alike: the notes the manual pages send the reader to, the changelog (gzipped, as a
# Debian package must hold it) and the copyright file in the machine-readable form, made from
# LICENSE so that the two always agree.

set(VYR_DOCUMENTS docs/statuses.md docs/reliability.md)
file(GLOB VYR_JSON_LAYOUTS RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/docs/*json*.md)
list(SORT VYR_JSON_LAYOUTS)
list(APPEND VYR_DOCUMENTS ${VYR_JSON_LAYOUTS})
list(TRANSFORM VYR_DOCUMENTS PREPEND ${PROJECT_SOURCE_DIR}/)
install(FILES ${VYR_DOCUMENTS} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog's latest entry names the version; one that does not name this project's
# version would ship a package whose history stops short of it.
set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${changelog} latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^vyr-archive \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins '${latest}', not with version ${PROJECT_VERSION}")
endif()
# A native package (its version has no Debian revision) keeps it as changelog.gz.
set(packed ${CMAKE_BINARY_DIR}/doc/changelog)
add_custom_command(OUTPUT ${packed}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${changelog} ${packed}
  COMMAND ${VYR_GZIP} -9nf ${packed}
  DEPENDS ${changelog}
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${packed}.gz)
install(FILES ${packed}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The licence text as a copyright file's License paragraph: the lines below its title and
# copyright line, each indented by one space, an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the licence text")
endif()
set(VYR_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" VYR_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " VYR_LICENSE_TEXT " ${VYR_LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright
  @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
