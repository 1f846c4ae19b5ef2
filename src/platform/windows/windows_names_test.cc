/*
 * Checks the translation between DOS paths in CP437 bytes and native UTF-16 paths, along with the
 * device names that a path may not use. Each test passes literal text to the functions and
 * compares what comes back, so no files are created and the tests can run in any order. Where a
 * rule has many edge cases, a table pairs each input with its result, and a failure prints the
 * input.
 */
#include "platform/windows/windows_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel {
namespace {

TEST(WindowsNamesTest, Cp437BytesRoundTripThroughUtf16) {
  // Byte 0 is left out because Cp437ToWide does not accept it. Byte b therefore lands at index b -
  // 1: byte 176 is read at wide[175].
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::wstring wide = Cp437ToWide(all);
  ASSERT_EQ(wide.size(), all.size());
  EXPECT_EQ(wide[0], L'\u263A');         // 1
  EXPECT_EQ(wide['A' - 1], L'A');        // ASCII stays itself
  EXPECT_EQ(wide[176 - 1], L'\u2591');   // light shade
  EXPECT_EQ(wide[0x81 - 1], L'\u00FC');  // u with diaeresis
  EXPECT_EQ(WideToCp437(wide), all);
  // The length 3 is needed because a plain literal would end at the embedded 0, leaving just "A".
  EXPECT_EQ(WideToCp437(L"A\u4E00B"), std::string("A\0B", 3));  // no CP437 glyph
}

TEST(WindowsNamesTest, DeviceNamesWhateverTheirExtension) {
  const struct {
    const char* name;
    bool device;
  } cases[] = {
      {"NUL", true},     {"nul.bbs", true}, {"Aux .ans", true},    {"CON", true},
      {"prn.x.y", true}, {"COM1", true},    {"com9.BBS", true},    {"LPT1", true},
      {"lpt0", true},    {"COM\xFD", true}, {"CONIN$", true},      {"conout$.txt", true},
      {"CLOCK$", true},  {"AUX:", true},    {"TOPTEN.BBS", false}, {"NULL", false},
      {"COM10", false},  {"COM", false},    {"XNUL", false},       {"NUL_.BBS", false},
      {"LPTA", false},   {"", false},
  };
  // "COM\xFD" is a device because CP437 byte FD is a superscript two, which Windows accepts as a
  // port digit.
  for (const auto& c : cases) EXPECT_EQ(IsDeviceName(c.name), c.device) << c.name;
}

TEST(WindowsNamesTest, NativePathsFollowTheDosRules) {
  const struct {
    const char* dos;
    const wchar_t* native;  // null when refused
    const char* error;
  } cases[] = {
      {"TOPTEN.BBS", L"TOPTEN.BBS", ""},
      {"bbs/MWORK\\USERS.DAT", L"bbs\\MWORK\\USERS.DAT", ""},
      {"\\BBS\\\\X", L"\\BBS\\X", ""},
      {"\\\\server\\share\\X", L"\\server\\share\\X", ""},  // empty components skipped
      {"\\\\.\\COM1", nullptr, "Not a regular file"},
      {"C:\\BBS\\USERS.DAT", L"C:\\BBS\\USERS.DAT", ""},
      {"c:BBS", L"c:BBS", ""},
      {"C:", L"C:", ""},
      {"\\", L"\\", ""},
      {"..\\X", L"..\\X", ""},
      {"", nullptr, "File not found"},
      {"\\C:\\X", nullptr, "Path not found"},
      {"BBS\\X.BBS:stream", nullptr, "File not found"},
      {"BBS:X\\Y", nullptr, "Path not found"},
      {"1:\\X", nullptr, "Path not found"},
      {"NUL", nullptr, "Not a regular file"},
      {"bbs\\com1.bbs", nullptr, "Not a regular file"},
      {"AUX\\X.BBS", nullptr, "Path not found"},
      {"\xB0.BBS", L"\u2591.BBS", ""},
  };
  for (const auto& c : cases) {
    // The marker makes an accepted path fail the comparison if NativePath returns OK without
    // storing a result. For a refused path only the message is checked, so the content of native
    // is left open.
    std::wstring native = L"<unset>";
    Status status = NativePath(c.dos, &native);
    EXPECT_EQ(status.message(), c.error) << c.dos;
    if (c.native != nullptr) {
      EXPECT_EQ(native, c.native) << c.dos;
    }
  }
}

TEST(WindowsNamesTest, DirectoryOfANativePath) {
  EXPECT_EQ(NativeDirectoryOf(L"X.BBS"), L"");
  EXPECT_EQ(NativeDirectoryOf(L"\\X.BBS"), L"\\");
  // A drive with no separator stays as it is: "C:" plus a name is relative to that drive's current
  // directory, while "C:\" would name its root.
  EXPECT_EQ(NativeDirectoryOf(L"C:X.BBS"), L"C:");
  EXPECT_EQ(NativeDirectoryOf(L"C:\\BBS\\X.BBS"), L"C:\\BBS\\");
}

}  // namespace
}  // namespace kestrel
