// DOS paths as KESTREL.CFG writes them, on every system: splitting a path
// into its components, comparing names without regard to letter case, and
// matching the wildcards of the existence probe. Finding the components is
// each system's own (posix_path_walk.h, windows_names.h).
//
// "\" and "/" both separate components; a leading separator means the
// root; empty components are skipped; "." and ".." are ordinary names. A
// component with a drive part ("C:") marks the path as having one.
#ifndef KESTREL_PLATFORM_DOS_PATH_H_
#define KESTREL_PLATFORM_DOS_PATH_H_

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// A DOS path taken apart.
struct DosPath {
  // The path began with a separator: the components start at the root.
  bool absolute = false;
  // Some component has a drive part (":" as its second byte).
  bool has_drive = false;
  // The non-empty components, in order.
  std::vector<std::string> components;
};

// Splits a DOS path into its components.
DosPath SplitDosPath(std::string_view dos_path);

// True when the two names are equal with ASCII letters compared without
// regard to case; other bytes must be equal.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// True when the component holds a wildcard ("*" or "?").
bool HasWildcard(std::string_view component);

// True when name matches pattern: "*" matches any run of bytes, "?" any
// one byte, every other byte itself without regard to ASCII letter case.
bool WildcardMatches(std::string_view pattern, std::string_view name);

// The native POSIX path of the entry name inside the native directory dir
// ("" for the current directory), for the messages that name a bulletin's
// directory.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_DOS_PATH_H_
