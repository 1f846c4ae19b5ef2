#include "platform/hidden_names.h"

#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <string>

namespace kestrel {
namespace {

constexpr char kTemporaryMark[] = ".kestrel-new-";
constexpr char kBackupMark[] = ".kestrel-old-";
constexpr char kOldStyleMark[] = ".kestrel-";
constexpr char kKeptMark[] = ".kestrel-kept";
constexpr size_t kHiddenSuffixLength = 8;
constexpr char kSuffixDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The ASCII text as a string of the name's kind.
template <typename String>
String Ascii(const char* text) {
  String ascii;
  for (; *text != '\0'; ++text) ascii += static_cast<typename String::value_type>(*text);
  return ascii;
}

template <typename String>
String MakeHiddenName(const String& name, HiddenKind kind) {
  static uint64_t counter = 0;
  uint64_t mix = HiddenNameSeed() ^ (++counter * 0x9E3779B97F4A7C15u);
  mix ^= mix >> 29;
  mix *= 0xBF58476D1CE4E5B9u;
  mix ^= mix >> 32;
  String hidden = Ascii<String>(".") + name +
                  Ascii<String>(kind == HiddenKind::kBackup ? kBackupMark : kTemporaryMark);
  for (size_t i = 0; i < kHiddenSuffixLength; ++i) {
    hidden += static_cast<typename String::value_type>(kSuffixDigits[mix % 36]);
    mix /= 36;
  }
  return hidden;
}

// True when entry is "." + name + mark + eight characters of the suffix:
// same(a, b) tells whether two characters of the names match, suffix(c)
// whether c may stand in the suffix.
template <typename String, typename Same, typename Suffix>
bool HasMark(const String& name, const String& entry, const char* mark, Same same, Suffix suffix) {
  const String prefix = Ascii<String>(".") + name + Ascii<String>(mark);
  if (entry.size() != prefix.size() + kHiddenSuffixLength) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!same(entry[i], prefix[i])) return false;
  }
  for (size_t i = prefix.size(); i < entry.size(); ++i) {
    if (!suffix(entry[i])) return false;
  }
  return true;
}

template <typename String, typename Same, typename Suffix>
HiddenKind KindOf(const String& name, const String& entry, Same same, Suffix suffix) {
  if (HasMark(name, entry, kTemporaryMark, same, suffix)) return HiddenKind::kTemporary;
  if (HasMark(name, entry, kBackupMark, same, suffix)) return HiddenKind::kBackup;
  if (HasMark(name, entry, kOldStyleMark, same, suffix)) return HiddenKind::kOldStyle;
  return HiddenKind::kNone;
}

template <typename Char>
bool IsSuffixCharacter(Char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

template <typename String>
String MakeKeptName(const String& name, int n) {
  String kept = name;
  kept += Ascii<String>(kKeptMark);
  if (n > 1) {
    kept += static_cast<typename String::value_type>('-');
    kept += Ascii<String>(std::to_string(n).c_str());
  }
  return kept;
}

}  // namespace

std::string HiddenNameFor(const std::string& name, HiddenKind kind) {
  return MakeHiddenName(name, kind);
}

std::wstring HiddenNameFor(const std::wstring& name, HiddenKind kind) {
  return MakeHiddenName(name, kind);
}

HiddenKind HiddenKindOf(const std::string& name, const std::string& entry) {
  return KindOf(
      name, entry, [](char a, char b) { return a == b; }, IsSuffixCharacter<char>);
}

HiddenKind HiddenKindOfIgnoringCase(const std::wstring& name, const std::wstring& entry) {
  return KindOf(
      name, entry, [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); },
      [](wchar_t c) { return IsSuffixCharacter(static_cast<wchar_t>(std::towlower(c))); });
}

std::string KeptName(const std::string& name, int n) { return MakeKeptName(name, n); }

std::wstring KeptName(const std::wstring& name, int n) { return MakeKeptName(name, n); }

}  // namespace kestrel
