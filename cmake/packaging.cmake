# Installs the manual page and the package's documents beside the program
# and describes the Debian package that `cpack` builds from the install tree:
#   cmake -S . -B build -G Ninja -DKESTREL_HARDENING=ON && ninja -C build && (cd build && cpack -G DEB)
# gives build/kestrel_<version>_<arch>.deb, which installs /usr/bin/kestrel,
# /usr/share/man/man1/kestrel.1.gz and, in /usr/share/doc/kestrel, the
# copyright file, changelog.gz and the systemd and cron examples.
# tools/test-deb.sh builds, checks, installs and removes it;
# tools/test-cross-deb.sh does the same for arm64 and armhf.

# The hardening flags of Debian's dpkg-buildflags (fortify, stack protector,
# format security, relro and bindnow: its "hardening=+all"), for the build
# that is packaged. Off by default: sanitizer, fuzzing and -O0 debug builds
# do not mix with _FORTIFY_SOURCE, so every other build and its tests stay
# as they are. The package's builds turn it on, and tools/test-deb.sh runs
# the end-to-end tests on the hardened program as installed.
option(KESTREL_HARDENING "Compile and link with the hardening flags of dpkg-buildflags" OFF)

set(KESTREL_DEBIAN_ARCHITECTURE "")
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(KESTREL_DEBIAN_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    # The 32-bit ARM build (cmake/toolchains/arm-linux-gnueabi.cmake) is
    # static armel code that needs no library of the target: packaged for
    # armhf, the architecture of 32-bit Raspberry Pi OS and Debian.
    set(KESTREL_DEBIAN_ARCHITECTURE armhf)
  else()
    set(KESTREL_DEBIAN_ARCHITECTURE unknown)
  endif()
endif()
# A program linked with -static (the 32-bit ARM build's always is) uses no
# shared library at all.
set(KESTREL_PROGRAM_STATIC OFF)
if(" ${CMAKE_EXE_LINKER_FLAGS} " MATCHES " -static ")
  set(KESTREL_PROGRAM_STATIC ON)
endif()

if(KESTREL_HARDENING)
  find_program(KESTREL_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  set(kestrel_buildflags_env DEB_BUILD_MAINT_OPTIONS=hardening=+all)
  if(KESTREL_DEBIAN_ARCHITECTURE AND NOT KESTREL_DEBIAN_ARCHITECTURE STREQUAL "unknown")
    list(APPEND kestrel_buildflags_env DEB_HOST_ARCH=${KESTREL_DEBIAN_ARCHITECTURE})
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # Run in the source directory, so that its -ffile-prefix-map maps the
    # source tree to "." and the binary holds no build machine's path.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env ${kestrel_buildflags_env}
              ${KESTREL_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE kestrel_${kind}
      OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  # Beyond what this Debian release's dpkg-buildflags gives (dpkg 1.22 adds
  # them as its stackclash and branch features): stack clash protection,
  # and on arm64 return addresses signed where the processor can (a no-op
  # on older ones). x86's -fcf-protection is left out: Debian 12's start
  # files carry no IBT/SHSTK note, so the program could not be marked.
  set(kestrel_more_flags -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    list(APPEND kestrel_more_flags -mbranch-protection=standard)
  endif()
  list(JOIN kestrel_more_flags " " kestrel_more_flags)
  # These lines run at the end of the top directory's lists, and a
  # directory's targets are compiled with the value CMAKE_CXX_FLAGS has at
  # its end: so every target here, the program's libraries included, gets
  # them. They stand before the build type's flags, so Release keeps its
  # -O3 -DNDEBUG over the -O2 of dpkg-buildflags: the packaged program is
  # optimised like the tested one.
  message(STATUS "Hardening: ${kestrel_CPPFLAGS} ${kestrel_CXXFLAGS} ${kestrel_more_flags}; "
                 "linking: ${kestrel_LDFLAGS}")
  string(APPEND CMAKE_CXX_FLAGS " ${kestrel_CPPFLAGS} ${kestrel_CXXFLAGS} ${kestrel_more_flags}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${kestrel_LDFLAGS}")
endif()

# Debian wants the manual page and the changelog compressed with gzip -9n:
# no file name or time stamp inside, so the same text gives the same bytes.
find_program(KESTREL_GZIP gzip REQUIRED)
set(kestrel_docs ${CMAKE_BINARY_DIR}/package-docs)
set(kestrel_compressed)
foreach(pair "docs/kestrel.1=kestrel.1" "packaging/debian/changelog=changelog")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(
    OUTPUT ${kestrel_docs}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kestrel_docs}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${source} ${kestrel_docs}/${name}
    COMMAND ${KESTREL_GZIP} -9nf ${kestrel_docs}/${name}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND kestrel_compressed ${kestrel_docs}/${name}.gz)
endforeach()
add_custom_target(kestrel_package_docs ALL DEPENDS ${kestrel_compressed})
# Installing (and so cpack, which builds nothing) needs them wherever the
# program was built, also by `--target kestrel`.
add_dependencies(kestrel kestrel_package_docs)

# Not CMAKE_INSTALL_DOCDIR: that is named after the project, "Kestrel".
set(kestrel_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrel)
install(FILES ${kestrel_docs}/kestrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${kestrel_docs}/changelog.gz
        DESTINATION ${kestrel_doc_dir})
# The nightly event's examples, where the README's set-up commands copy
# them from: an operator with the package needs no clone of the source.
install(FILES ${CMAKE_SOURCE_DIR}/examples/systemd/kestrel.service
              ${CMAKE_SOURCE_DIR}/examples/systemd/kestrel.timer
              ${CMAKE_SOURCE_DIR}/examples/cron/kestrel.crontab
        DESTINATION ${kestrel_doc_dir}/examples)

if(KESTREL_DEBIAN_ARCHITECTURE STREQUAL "unknown")
  message(STATUS "No Debian package for a ${CMAKE_SYSTEM_PROCESSOR} cross build")
  return()
endif()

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

find_program(KESTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KESTREL_DEBIAN_ARCHITECTURE)
  # A cross build: the target's architecture, not the build machine's.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KESTREL_DEBIAN_ARCHITECTURE})
endif()
if(KESTREL_PROGRAM_STATIC)
  # No Depends: the C library and the C++ runtime are inside the program,
  # which needs only the Linux kernel, and dpkg-shlibdeps finds nothing to
  # depend on in a program that uses no shared library.
  # The package answers what lintian says of a static program, with reasons.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/static.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME kestrel)
elseif(KESTREL_DEBIAN_ARCHITECTURE)
  # A cross build's Depends line, which cpack computes from the target's
  # libraries (see the file below): CPack's own dpkg-shlibdeps run would
  # not find them.
  list(GET CMAKE_FIND_ROOT_PATH 0 kestrel_sysroot)
  set(CPACK_KESTREL_CROSS_LIBDIR ${kestrel_sysroot}/lib)
  set(CPACK_KESTREL_PROGRAM ${CMAKE_BINARY_DIR}/kestrel)
  set(CPACK_KESTREL_BINARY_DIR ${CMAKE_BINARY_DIR})
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/debian/cross-depends.cmake)
elseif(KESTREL_DPKG_SHLIBDEPS)
  # The Depends line is computed from the shared libraries the binary uses.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(KESTREL_PROGRAM_STATIC_CXX_RUNTIME)
  # libstdc++ and libgcc are linked in: the C library is all it needs
  # (2.36: arc4random, which libstdc++'s random_device uses).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36)")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()

include(CPack)
