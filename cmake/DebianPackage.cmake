# The Debian package of what the install rules put in place (cpack -G DEB in the build; see
# scripts/package): the programs in /usr/bin, their manual pages, the licence as the package's
# copyright file. Its architecture is dpkg's (CPack asks dpkg --print-architecture).
set(VYR_PACKAGE_MAINTAINER "vyr-archive developers <vyr-archive@localhost.invalid>"
  CACHE STRING "Maintainer field of the Debian package: name <address>")

set(CPACK_PACKAGE_NAME vyr-archive)
set(CPACK_PACKAGE_VENDOR "vyr-archive developers")
set(CPACK_PACKAGE_CONTACT "${VYR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "records the original desktop archive of a VYR boot drive")
# The lines below the summary, as dpkg shows them; an empty line starts a paragraph.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
vyr-mkarchive is the one-shot installation tool that sets up the
desktop-archive store on a VYR boot drive and records the original archive
in it: copies of the key files the system needs to start, CONFIG.X, a copy
of the user's desktop and the line of the boot-time recovery menu that
offers it. The VYR drives are ordinary Linux directories, presented by a
host layer that behaves as the VYR kernel does.

vyr-lsarchive shows and verifies what a run recorded; vyr-restore puts it
back on the live drives; vyr-attrib shows and sets the attributes, long names
and extended attributes of drive trees.

For people who install or service VYR systems, and for those who build and
test VYR installations on Linux.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vyr-archive_VERSION_ARCH.deb
set(CPACK_STRIP_FILES ON)
# Directories that the package creates are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The dependencies are read from the programs' shared libraries by dpkg-shlibdeps (dpkg-dev),
# which CPack runs on the files that file(1) calls executables; without either tool the
# package names the C and C++ runtimes instead.
find_program(VYR_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(VYR_FILE file)
if(VYR_DPKG_SHLIBDEPS AND VYR_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps or file not found: the Debian package depends on libc6 and libstdc++6")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

include(CPack)
