// DOS paths on a POSIX file system: splitting a path as KESTREL.CFG writes
// it, finding each component without regard to letter case, and matching
// the wildcards of the existence probe.
//
// "\" and "/" both separate components; a leading separator means the
// root; empty components are skipped; "." and ".." are ordinary names. A
// component with a drive part ("C:") is never found. Each component is
// looked up as written first and, when no entry has that name, among the
// entries of its directory without regard to ASCII letter case, the first
// match in byte order winning. Native paths are relative to the current
// directory unless they begin with "/"; "" stands for the current
// directory itself.
#ifndef KESTREL_PLATFORM_DOS_PATH_H_
#define KESTREL_PLATFORM_DOS_PATH_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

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

// The native path of the entry name inside the native directory dir.
std::string JoinPath(const std::string& dir, const std::string& name);

// The native directory holding the native path ("" for a bare name).
std::string DirectoryOf(const std::string& native_path);

// The last component of the native path.
std::string BaseNameOf(const std::string& native_path);

// The lookups from here on are POSIX only; on Windows the system finds
// names itself (see windows_names.h).

// The names of the entries of the native directory dir, "." and ".."
// left out, in the order the system lists them; empty when it cannot be
// read.
std::vector<std::string> DirectoryEntries(const std::string& dir);

// The name under which the component is found in the native directory dir:
// the component itself when an entry of that name exists (or cannot be
// looked at), else the first entry in byte order equal to it without
// regard to case, else the component itself.
std::string FindEntry(const std::string& dir, const std::string& component);

// Resolves every component but the last to the native directory they name
// and stores it in *dir. Fails with "Path not found" for a drive part or a
// component that is missing or not a directory (symbolic links followed).
Status ResolveParent(const DosPath& path, std::string* dir);

// Resolves the whole path to the native path that stands for it and
// stores it in *native; the last entry need not exist. A path of no
// components is the root when absolute and fails with "File not found"
// when relative.
Status ResolveDosPath(std::string_view dos_path, std::string* native);

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_DOS_PATH_H_
