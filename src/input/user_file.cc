#include "input/user_file.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>

#include "common/ascii.h"
#include "console/run_context.h"
#include "console/stop.h"
#include "input/buffered_reader.h"
#include "input/file_exists.h"
#include "input/settings.h"
#include "input/user_table.h"
#include "platform/file_system.h"

namespace kestrel {

namespace {

// The user file is read through a buffer of 256 records.
constexpr size_t kBufferBytes = 256 * kRecordSize;

// How much of a record came from the file.
enum class Fetched { kWhole, kShort, kNothing };

// Fetches the next record, its first 231 bytes: all of them, fewer (a short
// read, the rest zero bytes) or none at all, and points *record at them. A
// record the buffer holds whole is read in the buffer, any other is copied
// to spare. A whole record's unused tail is taken too, so that the next
// record starts at its place.
Fetched NextRecord(BufferedReader& bytes, char (&spare)[kRecordBytesRead], const char** record) {
  const std::string_view untaken = bytes.Untaken();
  if (untaken.size() >= kRecordSize) {
    *record = untaken.data();
    bytes.Take(kRecordSize);
    return Fetched::kWhole;
  }
  *record = spare;
  const size_t fetched = bytes.Read(spare, kRecordBytesRead);
  if (fetched < kRecordBytesRead) {
    std::fill(spare + fetched, spare + kRecordBytesRead, '\0');
    return fetched == 0 ? Fetched::kNothing : Fetched::kShort;
  }
  char tail[kRecordSize - kRecordBytesRead];
  bytes.Read(tail, sizeof tail);
  return Fetched::kWhole;
}

// Writes the rows the reading did not reach, however it ends.
class EndRowsOnExit {
 public:
  explicit EndRowsOnExit(int16_t count) : count_(count) {}
  ~EndRowsOnExit() { UserTable.EndRows(count_); }
  EndRowsOnExit(const EndRowsOnExit&) = delete;
  EndRowsOnExit& operator=(const EndRowsOnExit&) = delete;

 private:
  const int16_t count_;
};

}  // namespace

bool UserCountForLength(uint64_t length, int16_t* count) {
  uint64_t whole = length / kRecordSize;
  uint64_t remainder = length % kRecordSize;
  if (remainder > kRecordSize / 2 || (remainder == kRecordSize / 2 && whole % 2 == 1)) ++whole;
  if (whole > INT16_MAX) return false;
  *count = static_cast<int16_t>(whole);
  return true;
}

bool IsOperatorRecord(std::string_view name_field, const std::string& operator_name) {
  if (operator_name.size() > kNameFieldSize) return false;  // can equal no name field
  for (size_t i = 0; i < kNameFieldSize; ++i) {
    char expected = i < operator_name.size() ? AsciiUpperCase(operator_name[i]) : '\0';
    if (AsciiUpperCase(name_field[i]) != expected) return false;
  }
  return true;
}

void ReadUserFile() {
  const std::string path = Settings.SystemDirectory + "mwork\\users.dat";
  if (!FileExists(path)) ThrowFatalStop(Settings.SystemDirectory + "MWORK\\USERS.DAT not found!");

  std::unique_ptr<ReadableFile> file;
  Status status = Run().files->OpenForReading(path, &file);
  if (!status.ok()) ThrowFailedCallStop(status, "while opening " + path);
  const std::string where = "while reading " + path;
  uint64_t length = 0;
  status = file->Length(&length);
  if (!status.ok()) ThrowFailedCallStop(status, where);
  int16_t count = 0;
  if (!UserCountForLength(length, &count)) ThrowErrorStop("Overflow", where);
  UserTable.CreateForRows(count);
  const EndRowsOnExit end_rows(count);

  // Every byte of the buffer is stored by a read before it is looked at.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
  BufferedReader bytes(file.get(), std::span<char>(buffer.get(), kBufferBytes), where);
  char spare[kRecordBytesRead];
  int row = 1;
  while (row <= count) {
    PollForStop();
    const char* fetched_bytes = nullptr;
    const Fetched fetched = NextRecord(bytes, spare, &fetched_bytes);
    // Nothing at all came: the file shrank after its length was taken, and
    // there is no record to store.
    if (fetched == Fetched::kNothing) break;
    const UserRecord record(fetched_bytes);
    if (IsOperatorRecord(record.NameField(), Settings.OperatorName)) {
      --count;  // the operator's record takes no row
    } else {
      UserTable.AddRow(record.NameField(), record.KUploaded(), record.KDownloaded(),
                       record.Messages());
      ++row;
    }
    // A short read is always the last record the count allows, so no read
    // ever starts at or past the end of a file that keeps its length.
    if (fetched == Fetched::kShort) break;
  }
  // Equal to the count in every file that keeps its length while it is
  // read; a file that shrinks meanwhile must not leave unread rows counted.
  UserTable.UserCount = static_cast<int16_t>(row - 1);

  status = file->Close();
  if (!status.ok()) ThrowFailedCallStop(status, where);
}

}  // namespace kestrel
