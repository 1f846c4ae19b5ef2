/*
 * Turns DOS paths in CP437 bytes into the wide names that Win32 calls take, and wide names back
 * into bytes, without touching the disk. NativePath splits a path with SplitDosPath, refuses
 * components that are devices or hold a zero byte or a stray colon, and joins the rest with
 * backslashes through Cp437ToWide. No state is kept between calls.
 */
#include "platform/windows/windows_names.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "common/ascii.h"
#include "common/cp437.h"
#include "platform/dos_path.h"

namespace kestrel {
namespace {

// CP437 has U+00B2 (byte 253) of the three superscripts Windows reserves
// after COM and LPT.
constexpr unsigned char kSuperscriptTwo = 253;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A first component of the form "C:" or "C:NAME": a drive, DOS's way.
bool IsDriveComponent(std::string_view component) {
  // "C:" and "C:NAME" pass; "C:A:B" does not, because of its second colon.
  return component.size() >= 2 && IsLetter(component[0]) && component[1] == ':' &&
         component.find(':', 2) == std::string_view::npos;
}

}  // namespace

std::wstring Cp437ToWide(std::string_view bytes) {
  std::wstring wide;
  for (char byte : bytes) {
    const char32_t code = Cp437ToUnicode(static_cast<uint8_t>(byte));
    wide += static_cast<wchar_t>(code);  // every CP437 glyph is in the 16-bit plane
  }
  return wide;
}

std::string WideToCp437(std::wstring_view wide) {
  std::string bytes;
  for (wchar_t c : wide) {
    char byte = 0;
    // The search starts at 1, so a character without a CP437 glyph comes out as byte 0, which
    // NativePath refuses.
    for (int b = 1; b < 256; ++b) {
      if (Cp437ToUnicode(static_cast<uint8_t>(b)) == static_cast<char32_t>(c)) {
        byte = static_cast<char>(b);
        break;
      }
    }
    bytes += byte;
  }
  return bytes;
}

bool IsDeviceName(std::string_view component) {
  // Windows sees the device in the part before the first "." or ":",
  // trailing blanks removed.
  std::string_view stem = component.substr(0, component.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  // For example, "Aux .BBS" has the stem "Aux", which becomes "AUX" and matches.
  std::string upper;
  for (char c : stem) upper += AsciiUpperCase(c);
  static constexpr std::string_view kFixed[] = {"CON",    "PRN",     "AUX",   "NUL",
                                                "CONIN$", "CONOUT$", "CLOCK$"};
  for (std::string_view name : kFixed) {
    if (upper == name) return true;
  }
  // The length must be exactly four: COM1 is a device, COM10 an ordinary name.
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT"))) {
    const unsigned char last = static_cast<unsigned char>(upper[3]);
    return (last >= '0' && last <= '9') || last == kSuperscriptTwo;
  }
  return false;
}

// Writes *native only on success. An empty relative path counts as a file not found.
Status NativePath(std::string_view dos_path, std::wstring* native) {
  const DosPath path = SplitDosPath(dos_path);
  if (path.components.empty()) {
    if (!path.absolute) return Status::FromErrno(ENOENT);
    *native = L"\\";
    return Status::OK();
  }
  std::wstring result = path.absolute ? L"\\" : L"";
  for (size_t i = 0; i < path.components.size(); ++i) {
    const std::string& component = path.components[i];
    const bool last = i + 1 == path.components.size();
    const bool drive = i == 0 && !path.absolute && IsDriveComponent(component);
    const bool bad_byte = component.find('\0') != std::string::npos ||
                          (!drive && component.find(':') != std::string::npos);
    // A bad last component means there is no such file; a bad earlier one means the path to it is
    // wrong.
    if (bad_byte) return Status::FromErrno(last ? ENOENT : ENOTDIR);
    if (!drive && IsDeviceName(component)) {
      return last ? Status::Error("Not a regular file") : Status::FromErrno(ENOTDIR);
    }
    if (i > 0) result += L'\\';
    result += Cp437ToWide(component);
  }
  *native = std::move(result);
  return Status::OK();
}

// Keeps the separator, so a name can be appended directly: "bbs\\NEW.ANS" gives "bbs\\", "C:NAME"
// gives "C:", and a bare name gives an empty string.
std::wstring NativeDirectoryOf(const std::wstring& native) {
  const size_t end = native.find_last_of(L"\\:");
  return end == std::wstring::npos ? L"" : native.substr(0, end + 1);
}

}  // namespace kestrel
