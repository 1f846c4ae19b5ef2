#include "platform/dos_path.h"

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

}  // namespace kestrel
