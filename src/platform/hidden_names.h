// The names a replacement gives files beside a bulletin, on every system:
//  - hidden names, "." + name + mark + eight letters or digits, the mark
//    ".kestrel-new-" for the new content, ".kestrel-old-" for the old
//    file's second name, ".kestrel-" for either as an earlier version named
//    them;
//  - kept names, under which an old bulletin that could not be put back
//    stays visible: name + ".kestrel-kept", then name + ".kestrel-kept-2",
//    "-3", ... up to "-999", the first that is free.
// Names are narrow (POSIX bytes) or wide (Windows UTF-16); the marks are
// ASCII in both.
#ifndef KESTREL_PLATFORM_HIDDEN_NAMES_H_
#define KESTREL_PLATFORM_HIDDEN_NAMES_H_

#include <cstdint>
#include <string>

namespace kestrel {

// What a hidden name beside a file stands for.
enum class HiddenKind {
  kNone,       // not a hidden name of the file
  kTemporary,  // new content: ".kestrel-new-"
  kBackup,     // the old file's second name: ".kestrel-old-"
  kOldStyle,   // either, named by an earlier version: ".kestrel-"
};

// A fresh hidden name of the kind (kTemporary or kBackup) beside the file
// name, one that this process has not made before and another process is
// unlikely to make.
std::string HiddenNameFor(const std::string& name, HiddenKind kind);
std::wstring HiddenNameFor(const std::wstring& name, HiddenKind kind);

// The kind of hidden name of the file name that entry is, compared byte
// for byte (POSIX).
HiddenKind HiddenKindOf(const std::string& name, const std::string& entry);
// The same, letters compared without regard to case as Windows' file
// systems do.
HiddenKind HiddenKindOfIgnoringCase(const std::wstring& name, const std::wstring& entry);

// The nth kept name of the file name (n from 1): name.kestrel-kept for the
// first, name.kestrel-kept-n after it.
std::string KeptName(const std::string& name, int n);
std::wstring KeptName(const std::wstring& name, int n);

// How many kept names there are; the last is taken without asking whether
// it is free.
inline constexpr int kKeptNames = 999;

// The visible name under which the old file name is kept: the first kept
// name for which taken(candidate) is false, else the last one.
template <typename String, typename Taken>
String KeptNameFor(const String& name, Taken taken) {
  String kept = KeptName(name, 1);
  for (int n = 2; taken(kept) && n <= kKeptNames; ++n) kept = KeptName(name, n);
  return kept;
}

// The bits that make this process's hidden names differ from another
// process's: the time and the process's ID. Each system's folder defines
// it; HiddenNameFor mixes in a count of the names made.
uint64_t HiddenNameSeed();

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_HIDDEN_NAMES_H_
