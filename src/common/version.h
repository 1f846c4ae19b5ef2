// The program's version, CMake's project version (CMakeLists.txt), which
// the build gives every compile as KESTREL_VERSION, a string literal such
// as "1.5". The program's own texts (--version) take it from there.
//
// kTitle (common/title.h) names the version too but stays a literal: the
// banner and the bulletins hold it byte for byte. The build fails when the
// two differ, so a new version changes both or neither.
#ifndef KESTREL_COMMON_VERSION_H_
#define KESTREL_COMMON_VERSION_H_

#include <string_view>

#include "common/title.h"

#ifndef KESTREL_VERSION
#error "KESTREL_VERSION is the project's version, given by CMakeLists.txt"
#endif

namespace kestrel {

static_assert(std::string_view(kTitle) == std::string_view("Kestrel v" KESTREL_VERSION),
              "kTitle in common/title.h must name the project's version of CMakeLists.txt");

}  // namespace kestrel

#endif  // KESTREL_COMMON_VERSION_H_
