#include "platform/dos_path.h"

#include <cerrno>
#include <utility>

#include "common/ascii.h"

namespace kestrel {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

DosPath SplitDosPath(std::string_view dos_path) {
  DosPath path;
  path.absolute = !dos_path.empty() && IsSeparator(dos_path.front());
  size_t start = 0;
  while (start <= dos_path.size()) {
    size_t end = start;
    while (end < dos_path.size() && !IsSeparator(dos_path[end])) ++end;
    if (end > start) {
      std::string component(dos_path.substr(start, end - start));
      if (component.size() >= 2 && component[1] == ':') path.has_drive = true;
      path.components.push_back(std::move(component));
    }
    start = end + 1;
  }
  return path;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpperCase(a[i]) != AsciiUpperCase(b[i])) return false;
  }
  return true;
}

bool HasWildcard(std::string_view component) {
  return component.find_first_of("*?") != std::string_view::npos;
}

bool WildcardMatches(std::string_view pattern, std::string_view name) {
  // Greedy matching that, on a mismatch, lets the last "*" take one more
  // byte; linear in practice and never exponential.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiUpperCase(pattern[p]) == AsciiUpperCase(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string DirectoryOf(const std::string& native_path) {
  size_t slash = native_path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return native_path.substr(0, slash);
}

std::string BaseNameOf(const std::string& native_path) {
  size_t slash = native_path.rfind('/');
  return slash == std::string::npos ? native_path : native_path.substr(slash + 1);
}

}  // namespace kestrel

// The lookups below are POSIX's; on Windows the system finds names itself.
#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>

namespace kestrel {

std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* stream = opendir(dir.empty() ? "." : dir.c_str());
  if (stream == nullptr) return names;
  try {
    while (const dirent* entry = readdir(stream)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
  } catch (...) {  // memory ran out: the directory is closed all the same
    closedir(stream);
    throw;
  }
  closedir(stream);
  return names;
}

std::string FindEntry(const std::string& dir, const std::string& component) {
  struct stat info;
  // Any answer but "no such entry" (the entry exists, or the directory
  // cannot be searched) keeps the name as written, so that the call made
  // with it reports what is really wrong.
  if (lstat(JoinPath(dir, component).c_str(), &info) == 0 || errno != ENOENT) return component;
  const std::string* best = nullptr;
  const std::vector<std::string> entries = DirectoryEntries(dir);
  for (const std::string& entry : entries) {
    if (EqualsIgnoringCase(entry, component) && (best == nullptr || entry < *best)) best = &entry;
  }
  return best != nullptr ? *best : component;
}

Status ResolveParent(const DosPath& path, std::string* dir) {
  if (path.has_drive) return Status::FromErrno(ENOTDIR);
  std::string current = path.absolute ? "/" : "";
  for (size_t i = 0; i + 1 < path.components.size(); ++i) {
    current = JoinPath(current, FindEntry(current, path.components[i]));
    struct stat info;
    if (stat(current.c_str(), &info) != 0) {
      // A missing directory is DOS's "path not found", not "file not found".
      return Status::FromErrno(errno == ENOENT ? ENOTDIR : errno);
    }
    if (!S_ISDIR(info.st_mode)) return Status::FromErrno(ENOTDIR);
  }
  *dir = std::move(current);
  return Status::OK();
}

Status ResolveDosPath(std::string_view dos_path, std::string* native) {
  const DosPath path = SplitDosPath(dos_path);
  std::string dir;
  Status status = ResolveParent(path, &dir);
  if (!status.ok()) return status;
  if (path.components.empty()) {
    if (!path.absolute) return Status::FromErrno(ENOENT);
    *native = std::move(dir);  // the root
    return Status::OK();
  }
  *native = JoinPath(dir, FindEntry(dir, path.components.back()));
  return Status::OK();
}

}  // namespace kestrel
#endif  // _WIN32
