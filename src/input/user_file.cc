#include "input/user_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "console/run_context.h"
#include "console/stop.h"
#include "input/file_exists.h"
#include "input/settings.h"
#include "input/user_table.h"
#include "platform/file_system.h"

namespace kestrel {

namespace {

char UpperCase(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : byte;
}

// Reads the records one after another, each as its first 231 bytes with
// whatever lies past the end of the file as zero bytes.
class RecordReader {
 public:
  RecordReader(ReadableFile* file, std::string where) : file_(file), where_(std::move(where)) {}

  // How much of a record came from the file.
  enum class Fetched { kWhole, kShort, kNothing };

  // Fetches the next record into record: all 231 bytes, fewer (a short
  // read, the rest zero), or none at all.
  Fetched Next(UserRecord* record) {
    size_t fetched = Fetch(record->bytes, kRecordBytesRead);
    if (fetched < kRecordBytesRead) {
      std::fill(record->bytes + fetched, record->bytes + kRecordBytesRead, '\0');
      return fetched == 0 ? Fetched::kNothing : Fetched::kShort;
    }
    char skipped[kRecordSize - kRecordBytesRead];
    Fetch(skipped, sizeof skipped);  // the unused tail of the record
    return Fetched::kWhole;
  }

 private:
  size_t Fetch(char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (position_ == filled_) {
        if (at_end_) break;
        Status status = file_->Read(sizeof buffer_, buffer_, &filled_);
        if (!status.ok()) MakeErrorStop(status.message(), where_);
        position_ = 0;
        if (filled_ == 0) {
          at_end_ = true;
          break;
        }
      }
      size_t count = std::min(n - done, filled_ - position_);
      std::memcpy(out + done, buffer_ + position_, count);
      position_ += count;
      done += count;
    }
    return done;
  }

  ReadableFile* file_;
  std::string where_;
  char buffer_[256 * kRecordSize];
  size_t position_ = 0;
  size_t filled_ = 0;
  bool at_end_ = false;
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
    char expected = i < operator_name.size() ? UpperCase(operator_name[i]) : '\0';
    if (UpperCase(name_field[i]) != expected) return false;
  }
  return true;
}

void ReadUserFile() {
  const std::string path = Settings.SystemDirectory + "mwork\\users.dat";
  if (!FileExists(path)) MakeFatalStop(Settings.SystemDirectory + "MWORK\\USERS.DAT not found!");

  std::unique_ptr<ReadableFile> file;
  Status status = Run().files->OpenForReading(path, &file);
  if (!status.ok()) MakeErrorStop(status.message(), "while opening " + path);
  const std::string where = "while reading " + path;
  uint64_t length = 0;
  status = file->Length(&length);
  if (!status.ok()) MakeErrorStop(status.message(), where);
  int16_t count = 0;
  if (!UserCountForLength(length, &count)) MakeErrorStop("Overflow", where);
  UserTable.Create(count);

  auto reader = std::make_unique<RecordReader>(file.get(), where);
  using Fetched = RecordReader::Fetched;
  UserRecord record;
  Fetched fetched = Fetched::kWhole;
  int row = 1;
  while (fetched == Fetched::kWhole && row <= count) {
    PollForStop();
    fetched = reader->Next(&record);
    bool reading_ended = false;
    while (fetched != Fetched::kNothing &&
           IsOperatorRecord(record.NameField(), Settings.OperatorName)) {
      --count;
      // A short read is always the last record the count allows, so no
      // read ever starts at or past the end of a file that keeps its length.
      if (row > count || fetched == Fetched::kShort) {
        reading_ended = true;
        break;
      }
      PollForStop();
      fetched = reader->Next(&record);
    }
    // Nothing at all came: the file shrank after its length was taken, and
    // there is no record to store.
    if (reading_ended || fetched == Fetched::kNothing) break;
    UserTable.Name[row].assign(record.NameField());
    UserTable.KUploaded[row] = record.KUploaded();
    UserTable.KDownloaded[row] = record.KDownloaded();
    UserTable.Messages[row] = record.Messages();
    ++row;
  }
  // Equal to the count in every file that keeps its length while it is
  // read; a file that shrinks meanwhile must not leave unread rows counted.
  UserTable.UserCount = static_cast<int16_t>(row - 1);

  status = file->Close();
  if (!status.ok()) MakeErrorStop(status.message(), where);
}

}  // namespace kestrel
