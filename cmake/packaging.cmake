# Installs the manual page beside the program and describes the Debian
# package that `cpack` builds from the install tree:
#   cmake -S . -B build -G Ninja && ninja -C build && (cd build && cpack)
# gives build/kestrel_1.5_<arch>.deb, which installs /usr/bin/kestrel and
# /usr/share/man/man1/kestrel.1.

install(FILES ${CMAKE_SOURCE_DIR}/docs/kestrel.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrel developers")
set(CPACK_PACKAGE_CONTACT "Kestrel developers <kestrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "top-ten caller bulletins for a bulletin-board system")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrel developers <kestrel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The extended description, below the summary line that CPack puts first;
# CPack indents its lines and turns the empty line into " .". No backslash:
# CPackConfig.cmake takes the text as it is, and "\U" would not parse there.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Run from the board's nightly event in the board's directory, kestrel reads
KESTREL.CFG and the board's user file USERS.DAT in the MWORK folder of the
system directory (read only), scores every caller by kilobytes uploaded,
kilobytes downloaded and messages written, and writes two top-ten
bulletins: NAME.BBS (plain) and NAME.ANS (ANSI colour), in DOS code page
437, the same to the byte on every machine.

The console shows a banner and two progress lines; when output goes to a
log, the final screen is written once as plain text.")

if(CMAKE_CROSSCOMPILING)
  # Cross builds link statically (see cmake/toolchains): no shared library
  # to depend on, and the architecture is the target's, not the build machine's.
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  endif()
else()
  find_program(KESTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KESTREL_DPKG_SHLIBDEPS)
    # The Depends line is computed from the shared libraries the binary uses.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12)")
  endif()
endif()

include(CPack)
