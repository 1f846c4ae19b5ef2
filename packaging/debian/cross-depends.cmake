# Run by cpack (CPACK_PROJECT_CONFIG_FILE) in a cross build: the Depends line
# of the Debian package, from the shared libraries the program uses.
#
# dpkg-shlibdeps reads the target's libraries and their shlibs and symbols
# files from Debian's cross packages (libc6-arm64-cross and the like, in
# /usr/<triple>/lib). Those files name the target's packages in two ways,
# "libc6:arm64" and "libgcc-s1-arm64-cross"; both stand for the package the
# target machine has, "libc6" and "libgcc-s1". A library whose files give
# no version (libstdc++6's shlibs file) is versioned from the cross package
# the program was linked against: the target needs at least that upstream
# release, as the program may use anything it has. A program with libstdc++
# and libgcc linked in (KESTREL_STATIC_CXX_RUNTIME, the default) needs
# libc6 alone.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
set(work ${CPACK_KESTREL_BINARY_DIR}/cross-depends)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/debian)
file(WRITE ${work}/debian/control "")  # dpkg-shlibdeps wants one to be there
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${arch}
          dpkg-shlibdeps -O -l${CPACK_KESTREL_CROSS_LIBDIR} -e ${CPACK_KESTREL_PROGRAM}
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE found
  ERROR_VARIABLE complaints
  RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps failed for ${CPACK_KESTREL_PROGRAM} (a package's "
                      "program is linked with -DKESTREL_CROSS_SHARED=ON):\n${complaints}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" found "${found}")
string(REPLACE ", " ";" found "${found}")

set(depends)
foreach(item IN LISTS found)
  if(NOT item MATCHES "^([a-z0-9][a-z0-9.+-]*)(:${arch})?( \\(.*\\))?$")
    message(FATAL_ERROR "dpkg-shlibdeps gave a dependency not understood: ${item}")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(version "${CMAKE_MATCH_3}")
  string(REGEX REPLACE "-${arch}-cross$" "" name ${name})
  if(version STREQUAL "")
    execute_process(
      COMMAND dpkg-query -W -f=\${Version} ${name}-${arch}-cross
      OUTPUT_VARIABLE linked
      RESULT_VARIABLE status)
    # 12.2.0-14cross1: the upstream release is what comes before the last "-".
    if(NOT status EQUAL 0 OR NOT linked MATCHES "^([0-9][^-]*)-[^-]+$")
      message(FATAL_ERROR "No version for ${name}: ${name}-${arch}-cross is not installed")
    endif()
    set(version " (>= ${CMAKE_MATCH_1})")
  endif()
  list(APPEND depends "${name}${version}")
endforeach()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
message(STATUS "Depends (from dpkg-shlibdeps on the ${arch} libraries): ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
