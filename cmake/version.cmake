# The version is the project's (project() in CMakeLists.txt). The program's
# texts take it from KESTREL_VERSION, the Windows texts and kestrel.exe's
# version resource are configured with it, and the packages are named by
# it. The texts that ship as they stand in the tree name it themselves:
# configuring fails when one names another, so a new version cannot leave
# one behind.
#   src/common/title.h          kTitle, byte for byte in the bulletins
#   docs/kestrel.1              packed as it stands, compared so by tools/test-deb.sh
#   packaging/debian/changelog  its top entry; the older ones are history
#   packaging/windows/*.txt     @PROJECT_VERSION@ only, no version written out

# Fails unless every "Kestrel 1.5" or "Kestrel v1.5" in file names the
# project's version.
function(kestrel_expect_version_everywhere file)
  file(READ ${CMAKE_SOURCE_DIR}/${file} text)
  string(REGEX MATCHALL "Kestrel v?[0-9]+(\\.[0-9]+)+" named "${text}")
  foreach(name IN LISTS named)
    string(REGEX REPLACE "^Kestrel v?" "" version "${name}")
    if(NOT version STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "${file} names \"${name}\"; the project's version is ${PROJECT_VERSION}")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${file})
endfunction()

kestrel_expect_version_everywhere(src/common/title.h)
kestrel_expect_version_everywhere(docs/kestrel.1)
kestrel_expect_version_everywhere(packaging/windows/README.txt)
kestrel_expect_version_everywhere(packaging/windows/kestrel.txt)

file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog kestrel_changelog_top LIMIT_COUNT 1)
if(NOT kestrel_changelog_top MATCHES "^kestrel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins \"${kestrel_changelog_top}\"; "
                      "its top entry must be the project's version ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
