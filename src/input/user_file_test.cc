#include "input/user_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/stop.h"
#include "input/settings.h"
#include "input/user_table.h"
#include "testing/memory_file_system.h"
#include "testing/stop_text.h"
#include "testing/test_board.h"

namespace kestrel {
namespace {

// One 256-byte record: the name field, then the three numbers at 173.
std::string Record(const std::string& name, int32_t uploaded, int32_t downloaded, int32_t messages,
                   char filler = '\0') {
  std::string record(kRecordSize, filler);
  std::string field = name;
  field.resize(kNameFieldSize, '\0');
  record.replace(0, kNameFieldSize, field);
  int32_t numbers[] = {uploaded, downloaded, messages};
  for (int i = 0; i < 3; ++i) {
    uint32_t value = static_cast<uint32_t>(numbers[i]);
    for (int b = 0; b < 4; ++b)
      record[173 + 4 * i + b] = static_cast<char>((value >> (8 * b)) & 0xFF);
  }
  return record;
}

// The names of rows 1 to the user count, cut at their zero padding.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int row = 1; row <= UserTable.UserCount; ++row) {
    const std::string_view name = UserTable.Name[row];
    names.emplace_back(name.substr(0, name.find('\0')));
  }
  return names;
}

// Reads the given user file under the operator name.
void ReadBoard(TestBoard& board, const std::string& users, const std::string& operator_name) {
  board.Write("bbs/mwork/users.dat", users);
  board.StartRun();
  Settings.SystemDirectory = "bbs\\";
  Settings.OperatorName = operator_name;
  ReadUserFile();
}

TEST(UserCountTest, RoundsTheRecordCountHalfToEven) {
  const std::pair<uint64_t, int> cases[] = {{0, 0},    {128, 0},        {129, 1}, {200, 1},
                                            {384, 2},  {640, 2},        {641, 3}, {896, 4},
                                            {1152, 4}, {8388479, 32767}};
  for (auto [length, expected] : cases) {
    int16_t count = -1;
    EXPECT_TRUE(UserCountForLength(length, &count)) << length;
    EXPECT_EQ(count, expected) << length;
  }
  int16_t count = 0;
  EXPECT_FALSE(UserCountForLength(8388480, &count));
  EXPECT_FALSE(UserCountForLength(uint64_t{1} << 40, &count));
}

TEST(ReadUserFileTest, PartialRecordsReadAsZeroFilled) {
  const std::string two = Record("Ann", 1, 2, 3) + Record("Bob", 4, 5, 6);
  struct {
    std::string file;
    std::vector<std::string> names;
    int32_t last_messages;
  } cases[] = {
      {"", {}, 0},
      {two.substr(0, 128), {}, 0},
      {two.substr(0, 200), {"Ann"}, 3},  // numbers lie inside the 200 bytes
      {two.substr(0, 176), {"Ann"}, 0},  // the end cuts through KUploaded
      {two.substr(0, 384), {"Ann", "Bob"}, 0},
      {two + two.substr(0, 128), {"Ann", "Bob"}, 6},  // the tail does not count
      {two + two.substr(0, 129), {"Ann", "Bob", "Ann"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.size());
    TestBoard board;
    ReadBoard(board, c.file, "Nobody");
    EXPECT_EQ(Names(), c.names);
    if (!c.names.empty()) {
      EXPECT_EQ(UserTable.Messages[UserTable.UserCount], c.last_messages);
    }
  }
  TestBoard board;
  ReadBoard(board, two.substr(0, 176), "Nobody");
  EXPECT_EQ(UserTable.KUploaded[1], 1 & 0xFFFFFF);  // three bytes from the file, one zero
}

TEST(ReadUserFileTest, PassesOverTheOperatorsRecords) {
  const std::string ann = Record("Ann", 1, 2, 3), bob = Record("Bob", 4, 5, 6);
  const std::string op = Record("JOHN DOE", 9, 9, 9), op_lower = Record("john doe", 9, 9, 9);
  struct {
    const char* label;
    std::string file;
    std::string operator_name;
    std::vector<std::string> names;
  } cases[] = {
      {"in the middle", ann + op + bob, "John Doe", {"Ann", "Bob"}},
      {"at the end", ann + bob + op, "John Doe", {"Ann", "Bob"}},
      {"several in a row at the end", ann + op + op_lower + op, "John Doe", {"Ann"}},
      {"several at the start", op + op + ann + bob, "john DOE", {"Ann", "Bob"}},
      {"only the operator", op + op, "John Doe", {}},
      {"trailing blank does not match",
       ann + Record("JOHN DOE ", 1, 1, 1),
       "John Doe",
       {"Ann", "JOHN DOE "}},
      {"bytes after the zero do not match",
       ann + Record(std::string("JOHN DOE\0x", 10), 1, 1, 1),
       "John Doe",
       {"Ann", "JOHN DOE"}},
      {"bytes above 127 match only themselves",
       Record("J\xc9R\xd4ME", 1, 1, 1) + ann,
       "j\xe9r\xf4me",
       {"J\xc9R\xd4ME", "Ann"}},
      {"bytes above 127 match exactly", Record("J\xc9ROME", 1, 1, 1) + ann, "j\xc9rome", {"Ann"}},
      {"empty operator matches empty names",
       Record("", 1, 1, 1) + ann + Record("", 1, 1, 1),
       "",
       {"Ann"}},
      {"too long an operator matches nothing", ann, std::string(40, 'A'), {"Ann"}},
      {"uncounted tail after an operator", ann + op + op.substr(0, 100), "John Doe", {"Ann"}},
      {"unused bytes have no effect",
       Record("Ann", 1, 2, 3, '\xff') + Record("Bob", 1, 2, 3, 'J'),
       "Ann",
       {"Bob"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestBoard board;
    ReadBoard(board, c.file, c.operator_name);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(UserTable.UserCount, static_cast<int>(c.names.size()));
  }
}

TEST(ReadUserFileTest, StoresTheWholeNameFieldAndNumbers) {
  TestBoard board;
  ReadBoard(board, Record("Ann", 100, -5, 2147483647) + Record(std::string(31, 'Z'), 0, 0, -1),
            "x");
  ASSERT_EQ(UserTable.UserCount, 2);
  EXPECT_EQ(UserTable.Name[1], std::string("Ann") + std::string(28, '\0'));
  EXPECT_EQ(UserTable.Name[2], std::string(31, 'Z'));
  EXPECT_EQ(UserTable.KUploaded[1], 100);
  EXPECT_EQ(UserTable.KDownloaded[1], -5);
  EXPECT_EQ(UserTable.Messages[1], 2147483647);
  EXPECT_EQ(UserTable.Messages[2], -1);
  EXPECT_EQ(UserTable.Points[1], 0);
}

TEST(ReadUserFileTest, MissingFileIsAFatalStop) {
  TestBoard board;
  board.StartRun();
  for (const char* directory : {"bbs\\", "nowhere\\"}) {
    Settings.SystemDirectory = directory;
    EXPECT_THROW(ReadUserFile(), FatalStop);
  }
  EXPECT_EQ(board.console().RowText(1), "bbs\\MWORK\\USERS.DAT not found!");
  EXPECT_EQ(board.console().RowText(2), "nowhere\\MWORK\\USERS.DAT not found!");
}

TEST(ReadUserFileTest, OverlongPathCountsAsMissing) {
  // 49 characters of directory and the 15 of mwork\users.dat make 64.
  for (size_t length : {48u, 49u}) {
    TestBoard board;
    std::string directory(length, 'd');
    board.Write(directory + "/mwork/users.dat", Record("Ann", 1, 1, 1));
    board.StartRun();
    Settings.SystemDirectory = directory + "\\";
    if (length == 48) {
      ReadUserFile();
      EXPECT_EQ(UserTable.UserCount, 1);
    } else {
      EXPECT_THROW(ReadUserFile(), FatalStop);
    }
  }
}

TEST(ReadUserFileTest, MoreThan32767RecordsIsOverflow) {
  TestBoard board;
  board.Write("bbs/mwork/users.dat", "");
  ASSERT_EQ(truncate("bbs/mwork/users.dat", 8388480), 0);
  board.StartRun();
  Settings.SystemDirectory = "bbs\\";
  EXPECT_EQ(ErrorStopText(ReadUserFile), "Overflow while reading bbs\\mwork\\users.dat");
}

TEST(ReadUserFileTest, ReadFailureIsAnErrorStop) {
  TestBoard board;
  board.Write("bbs/mwork/users.dat", Record("Ann", 1, 1, 1));
  board.StartRun();
  Settings.SystemDirectory = "bbs\\";
  board.files().FailCall(FileCall::kRead, 1, "Device I/O error");
  EXPECT_EQ(ErrorStopText(ReadUserFile), "Device I/O error while reading bbs\\mwork\\users.dat");
}

// The name "U" and the number.
std::string Numbered(int i) {
  std::string name = "U";
  name += std::to_string(i);
  return name;
}

// A file handed out a few bytes per read splits records across buffer
// refills: they read as the records a buffer holds whole do, at every
// split, the last short record and the operator's records included.
TEST(ReadUserFileTest, RecordsSplitAcrossReadsReadAsWhole) {
  constexpr int kRecords = 600;
  std::string file;
  std::vector<std::string> names;
  for (int i = 0; i < kRecords; ++i) {
    const std::string name = i % 97 == 5 ? "SYSOP" : Numbered(i);
    if (i % 97 != 5) names.push_back(name);
    file += Record(name, i, -i, 3 * i, static_cast<char>(i));
  }
  file += Record("Tail", 7, 8, 9).substr(0, 180);  // the end cuts through KDownloaded
  names.push_back("Tail");
  for (size_t chunk : {1, 100, 230, 231, 232, 255, 256, 257, 1000, 65536, 1 << 20}) {
    SCOPED_TRACE(chunk);
    TestBoard board;
    board.StartRun();
    MemoryFileSystem files(chunk);
    files.Add("bbs\\mwork\\users.dat", file);
    ScopedRunContext context({&board.console(), &files, &board.keyboard()});
    Settings.SystemDirectory = "bbs\\";
    Settings.OperatorName = "Sysop";
    ReadUserFile();
    ASSERT_EQ(Names(), names);
    // Sized for the count the length gave, the operator's rows empty at the end.
    ASSERT_EQ(UserTable.Messages.size(), kRecords + 2u);
    EXPECT_EQ(UserTable.Name.back().size(), 0u);
    for (int row = 1; row < UserTable.UserCount; ++row) {
      const int i = std::atoi(UserTable.Name[row].view().data() + 1);
      ASSERT_EQ(UserTable.KUploaded[row], i) << row;
      ASSERT_EQ(UserTable.KDownloaded[row], -i) << row;
      ASSERT_EQ(UserTable.Messages[row], 3 * i) << row;
    }
    const int last = UserTable.UserCount;
    EXPECT_EQ(UserTable.KUploaded[last], 7);
    EXPECT_EQ(UserTable.KDownloaded[last], 8);  // its low byte came from the file
    EXPECT_EQ(UserTable.Messages[last], 0);
  }
}

// A read that fails after the first buffer's records keeps them; the
// rows not reached are there, empty and 0, as Create makes them.
TEST(ReadUserFileTest, RowsNotReachedBeforeAStopAreEmpty) {
  constexpr int kRecords = 300;  // a buffer holds 256
  std::string file;
  for (int i = 1; i <= kRecords; ++i) file += Record(Numbered(i), i, i + 1, i + 2);
  TestBoard board;
  board.Write("bbs/mwork/users.dat", file);
  board.StartRun();
  Settings.SystemDirectory = "bbs\\";
  board.files().FailCall(FileCall::kRead, 2, "Device I/O error");
  EXPECT_EQ(ErrorStopText(ReadUserFile), "Device I/O error while reading bbs\\mwork\\users.dat");
  const size_t rows = kRecords + 1;
  ASSERT_EQ(UserTable.Name.size(), rows);
  ASSERT_EQ(UserTable.Points, std::vector<int32_t>(rows, 0));
  ASSERT_EQ(UserTable.KUploaded.size(), rows);
  ASSERT_EQ(UserTable.KDownloaded.size(), rows);
  ASSERT_EQ(UserTable.Messages.size(), rows);
  for (int row = 1; row <= kRecords; ++row) {
    const bool read = row <= 256;
    std::string name = read ? Numbered(row) : "";
    if (read) name.resize(kNameFieldSize, '\0');
    ASSERT_EQ(UserTable.Name[row], name) << row;
    ASSERT_EQ(UserTable.KUploaded[row], read ? row : 0) << row;
    ASSERT_EQ(UserTable.KDownloaded[row], read ? row + 1 : 0) << row;
    ASSERT_EQ(UserTable.Messages[row], read ? row + 2 : 0) << row;
  }
}

// A file system whose user file changes length on disk just after its
// length was taken, as when the board rewrites it during the run.
class ResizingFileSystem : public FileSystem {
 public:
  ResizingFileSystem(FileSystem* base, const char* native_path, off_t new_length)
      : base_(base), native_path_(native_path), new_length_(new_length) {}

  Status TakeBoardOwnersRights() override { return base_->TakeBoardOwnersRights(); }
  bool RegularFileMatches(const std::string& dos_path) override {
    return base_->RegularFileMatches(dos_path);
  }
  Status OpenForReading(const std::string& dos_path, std::unique_ptr<ReadableFile>* file) override {
    std::unique_ptr<ReadableFile> opened;
    Status status = base_->OpenForReading(dos_path, &opened);
    if (status.ok()) *file = std::make_unique<ResizedAfterLength>(std::move(opened), this);
    return status;
  }
  Status CreateReplacement(const std::string& dos_path, ReplacementNotices* notices,
                           std::unique_ptr<Replacement>* replacement) override {
    return base_->CreateReplacement(dos_path, notices, replacement);
  }

 private:
  class ResizedAfterLength : public ReadableFile {
   public:
    ResizedAfterLength(std::unique_ptr<ReadableFile> base, ResizingFileSystem* owner)
        : base_(std::move(base)), owner_(owner) {}
    Status Read(size_t n, char* buffer, size_t* read) override {
      return base_->Read(n, buffer, read);
    }
    Status Length(uint64_t* length) override {
      Status status = base_->Length(length);
      if (truncate(owner_->native_path_, owner_->new_length_) != 0) std::abort();
      return status;
    }
    Status Close() override { return base_->Close(); }

   private:
    std::unique_ptr<ReadableFile> base_;
    ResizingFileSystem* owner_;
  };

  FileSystem* base_;
  const char* native_path_;
  off_t new_length_;
};

TEST(ReadUserFileTest, FileThatChangesLengthWhileReadKeepsCountAndRowsEqual) {
  const std::string three = Record("Ann", 1, 1, 1) + Record("Bob", 2, 2, 2) + Record("Cy", 3, 3, 3);
  struct {
    off_t new_length;
    std::vector<std::string> names;
  } cases[] = {{256 + 100, {"Ann", "Bob"}}, {0, {}}, {256 * 10, {"Ann", "Bob", "Cy"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_length);
    TestBoard board;
    board.Write("bbs/mwork/users.dat", three);
    board.StartRun();
    ResizingFileSystem resizing(&board.files(), "bbs/mwork/users.dat", c.new_length);
    ScopedRunContext context({&board.console(), &resizing, &board.keyboard()});
    Settings.SystemDirectory = "bbs\\";
    Settings.OperatorName = "Nobody";
    ReadUserFile();
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(UserTable.UserCount, static_cast<int>(c.names.size()));
  }
}

}  // namespace
}  // namespace kestrel
