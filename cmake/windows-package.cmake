# The Windows package, built from the install tree of a MinGW-w64 build by
# the target windows-zip (or `cpack -G ZIP`): kestrel-<version>-win64.zip. It
# unpacks flat, with no folder of its own, into the folder the operator
# picks (C:\Kestrel, where the Task Scheduler task looks): kestrel.exe, a
# sample KESTREL.CFG, README.txt for Windows operators, the Windows manual
# kestrel.txt, LICENSE.txt and the task kestrel-task.xml. Every text has
# CR LF line ends, as Windows' editors expect.

set(kestrel_windows_texts ${CMAKE_BINARY_DIR}/package-windows)

# The program's version resource, from the project's version.
enable_language(RC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/kestrel.rc.in ${CMAKE_BINARY_DIR}/kestrel.rc
               @ONLY)
target_sources(kestrel PRIVATE ${CMAKE_BINARY_DIR}/kestrel.rc)

# Writes the text file source into the package's texts as name with CR LF
# line ends, @PROJECT_VERSION@ and the like filled in when configure is
# given; a change to source configures the build again.
function(kestrel_windows_text source name)
  file(READ ${source} text)
  if(ARGV2 STREQUAL "CONFIGURE")
    string(CONFIGURE "${text}" text @ONLY)
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${kestrel_windows_texts}/${name} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  install(FILES ${kestrel_windows_texts}/${name} DESTINATION .)
endfunction()

kestrel_windows_text(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt README.txt CONFIGURE)
kestrel_windows_text(${CMAKE_SOURCE_DIR}/packaging/windows/kestrel.txt kestrel.txt CONFIGURE)
kestrel_windows_text(${CMAKE_SOURCE_DIR}/examples/windows/KESTREL.CFG KESTREL.CFG)
kestrel_windows_text(${CMAKE_SOURCE_DIR}/LICENSE LICENSE.txt)
# UTF-16 with CR LF already, as schtasks and the Task Scheduler read it.
install(FILES ${CMAKE_SOURCE_DIR}/examples/windows/kestrel-task.xml DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "top-ten caller bulletins for a bulletin-board system")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
# Unpacked into C:\Kestrel, the files must land in C:\Kestrel itself.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)

# Just the ZIP: kestrel.exe and the package, no tests built or run.
add_custom_target(windows-zip
  COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing kestrel-${PROJECT_VERSION}-win64.zip"
  VERBATIM)
add_dependencies(windows-zip kestrel)
