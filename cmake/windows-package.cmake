# The Windows package that `cpack -G ZIP` builds from the install tree of a
# MinGW-w64 build: kestrel-1.5-win64.zip holds one folder with kestrel.exe,
# README.txt, LICENSE.txt, the manual as plain text (kestrel.txt) and the
# Task Scheduler example kestrel-task.xml.
find_program(KESTREL_GROFF groff REQUIRED)
set(kestrel_manual_text ${CMAKE_BINARY_DIR}/package-docs/kestrel.txt)
add_custom_command(
  OUTPUT ${kestrel_manual_text}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package-docs
  # Plain ASCII: no overstrikes for bold or underline, no escape sequences.
  COMMAND ${KESTREL_GROFF} -man -Tascii -P-c -P-b -P-u ${CMAKE_SOURCE_DIR}/docs/kestrel.1
          > ${kestrel_manual_text}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/kestrel.1
  COMMENT "Formatting the manual as text"
  VERBATIM)
add_custom_target(kestrel_manual_text ALL DEPENDS ${kestrel_manual_text})
# Installing (and so cpack, which builds nothing) needs it wherever the
# program was built, also by `--target kestrel`.
add_dependencies(kestrel kestrel_manual_text)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${kestrel_manual_text} DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/examples/windows/kestrel-task.xml DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "top-ten caller bulletins for a bulletin-board system")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
