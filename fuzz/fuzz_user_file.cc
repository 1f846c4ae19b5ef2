// Fuzz target: the real ReadUserFile on a user file of arbitrary bytes.
//
// Input: the first byte, taken modulo 41, is the length n of the operator
// name; the next n bytes are that name; all bytes after it are
// bbs\mwork\users.dat. The table must hold exactly the records that the
// user count admits and that are not the operator's, in file order, each
// with its 31-byte name field and the three little-endian numbers at 173,
// 177 and 181, bytes past the end of the file reading as zero. The model
// here computes that on its own.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/run_context.h"
#include "console/stop.h"
#include "fuzz/fuzz_check.h"
#include "input/settings.h"
#include "input/user_file.h"
#include "input/user_table.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_terminal.h"
#include "testing/memory_file_system.h"

namespace kestrel {
namespace {

constexpr size_t kLongestOperatorName = 40;

struct ExpectedRow {
  std::string name;
  int32_t uploaded;
  int32_t downloaded;
  int32_t messages;
};

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Byte i of the file, zero past its end.
unsigned char ByteAt(std::string_view file, uint64_t i) {
  return i < file.size() ? static_cast<unsigned char>(file[i]) : 0;
}

int32_t NumberAt(std::string_view file, uint64_t offset) {
  uint32_t value = 0;
  for (int b = 0; b < 4; ++b) value |= static_cast<uint32_t>(ByteAt(file, offset + b)) << (8 * b);
  return static_cast<int32_t>(value);
}

// The rows the table must hold: of records 1 to the rounded count, those
// whose name field is not the operator name padded with zero bytes.
std::vector<ExpectedRow> ExpectedRows(std::string_view file, const std::string& operator_name,
                                      int count) {
  std::string padded_operator = UpperAscii(operator_name);
  const bool can_match = padded_operator.size() <= static_cast<size_t>(kNameFieldSize);
  padded_operator.resize(kNameFieldSize, '\0');
  std::vector<ExpectedRow> rows;
  for (int k = 1; k <= count; ++k) {
    const uint64_t start = static_cast<uint64_t>(kRecordSize) * (k - 1);
    std::string name;
    for (int i = 0; i < kNameFieldSize; ++i) name += static_cast<char>(ByteAt(file, start + i));
    if (can_match && UpperAscii(name) == padded_operator) continue;
    rows.push_back({name, NumberAt(file, start + 173), NumberAt(file, start + 177),
                    NumberAt(file, start + 181)});
  }
  return rows;
}

void ExpectNumber(int32_t actual, int32_t expected, const char* column, int row) {
  if (actual != expected) Fail("%s of row %d is %d, expected %d", column, row, actual, expected);
}

}  // namespace
}  // namespace kestrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrel;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const size_t name_length = static_cast<unsigned char>(input[0]) % (kLongestOperatorName + 1);
  input.remove_prefix(1);
  const std::string operator_name(input.substr(0, name_length));
  input.remove_prefix(operator_name.size());
  const std::string_view file = input;

  // The length over 256, a half going to the even count.
  const int count =
      static_cast<int>(std::nearbyint(static_cast<double>(file.size()) / kRecordSize));
  if (count > INT16_MAX) return 0;  // beyond the 16-bit user count: an error stop by design
  int16_t reported = -1;
  if (!UserCountForLength(file.size(), &reported) || reported != count) {
    Fail("UserCountForLength(%zu) gives %d, expected %d", file.size(), reported, count);
  }

  ResetSettings();
  ResetUserTable();
  Settings.SystemDirectory = "bbs\\";
  Settings.OperatorName = operator_name;
  MemoryFileSystem files(1 + size % 300);
  files.Add("bbs\\mwork\\users.dat", std::string(file));
  FakeTerminal terminal(/*smart=*/false);
  FakeKeyboard keyboard;
  Console console(&terminal);
  {
    ScopedRunContext context(RunContext{&console, &files, &keyboard});
    try {
      ReadUserFile();
    } catch (const ErrorStop& stop) {
      Fail("error stop %s %s", Quoted(stop.error).c_str(), Quoted(stop.where).c_str());
    } catch (...) {
      Fail("ReadUserFile did not return");
    }
  }

  const std::vector<ExpectedRow> rows = ExpectedRows(file, operator_name, count);
  if (UserTable.UserCount > count || UserTable.UserCount != static_cast<int>(rows.size())) {
    Fail("user count %d for %zu bytes and operator %s, expected %zu", UserTable.UserCount,
         file.size(), Quoted(operator_name).c_str(), rows.size());
  }
  // Every column is sized for rows 0 to the count first computed.
  const size_t rows_made = static_cast<size_t>(count) + 1;
  if (UserTable.Name.size() != rows_made || UserTable.Points.size() != rows_made ||
      UserTable.KUploaded.size() != rows_made || UserTable.KDownloaded.size() != rows_made ||
      UserTable.Messages.size() != rows_made) {
    Fail("columns sized %zu %zu %zu %zu %zu, expected %zu", UserTable.Name.size(),
         UserTable.Points.size(), UserTable.KUploaded.size(), UserTable.KDownloaded.size(),
         UserTable.Messages.size(), rows_made);
  }
  for (int row = 1; row <= UserTable.UserCount; ++row) {
    const ExpectedRow& expected = rows[row - 1];
    if (UserTable.Name[row] != expected.name) {
      Fail("Name of row %d is %s, expected %s", row, Quoted(UserTable.Name[row]).c_str(),
           Quoted(expected.name).c_str());
    }
    ExpectNumber(UserTable.KUploaded[row], expected.uploaded, "KUploaded", row);
    ExpectNumber(UserTable.KDownloaded[row], expected.downloaded, "KDownloaded", row);
    ExpectNumber(UserTable.Messages[row], expected.messages, "Messages", row);
    ExpectNumber(UserTable.Points[row], 0, "Points", row);
  }
  console.Finish();
  return 0;
}
