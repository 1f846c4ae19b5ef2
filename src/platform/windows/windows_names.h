// DOS paths on Windows: the CP437 bytes that KESTREL.CFG holds turned into
// the UTF-16 paths the Win32 calls take, and found names turned back.
//
// DOS paths are native here: "\" and "/" separate components, a leading
// separator is the root of the current drive, a first component "C:" names
// a drive, and letter case is the file system's. Empty components are
// skipped. A ":" anywhere else (a stream name) and a device name (NUL, CON,
// AUX, PRN, COM1, LPT1, ...) are refused, so nothing in a path reaches
// more than the file it names.
#ifndef KESTREL_PLATFORM_WINDOWS_WINDOWS_NAMES_H_
#define KESTREL_PLATFORM_WINDOWS_WINDOWS_NAMES_H_

#include <string>
#include <string_view>

#include "platform/status.h"

namespace kestrel {

// The UTF-16 text of CP437 bytes, each byte by the CP437 table (control
// bytes as their glyphs). REQUIRES: no byte is 0.
std::wstring Cp437ToWide(std::string_view bytes);

// The CP437 bytes of a UTF-16 name; a character CP437 cannot show becomes
// byte 0, which no name in KESTREL.CFG holds.
std::string WideToCp437(std::wstring_view wide);

// True when the component names a DOS device whatever its extension
// ("NUL", "com1.bbs", "Aux .ans"), ASCII letters without regard to case.
bool IsDeviceName(std::string_view component);

// The native UTF-16 path for a DOS path. Fails with "File not found" for
// an empty relative path, a byte 0 or a misplaced ":" in the last
// component, "Path not found" for one in a directory or a directory that
// is a device, and "Not a regular file" when the last component is a
// device.
Status NativePath(std::string_view dos_path, std::wstring* native);

// The directory part of a native path, with its trailing separator ("" for
// a bare name).
std::wstring NativeDirectoryOf(const std::wstring& native);

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_WINDOWS_WINDOWS_NAMES_H_
