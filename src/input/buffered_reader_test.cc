#include "input/buffered_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/config_reader.h"
#include "testing/stop_text.h"

namespace kestrel {
namespace {

using namespace std::string_literals;

// The byte that fills every part of a buffer no read has stored: a reader
// that looks there gives it back. No file content here holds it.
constexpr char kPoison = '#';

// A file that hands out its bytes in short reads of the given sizes, in
// turn, and fills the rest of the buffer it was given with kPoison. It
// records the size of every read asked for, and can fail one read.
class ShortReadFile : public ReadableFile {
 public:
  ShortReadFile(std::string bytes, std::vector<size_t> sizes)
      : bytes_(std::move(bytes)), sizes_(std::move(sizes)) {}

  // Makes the nth read (from 1) fail with the message.
  void FailRead(int nth, std::string message) {
    fail_at_ = nth;
    message_ = std::move(message);
  }

  Status Read(size_t n, char* buffer, size_t* read) override {
    asked_.push_back(n);
    if (static_cast<int>(asked_.size()) == fail_at_) return Status::Error(message_);
    const size_t size = sizes_[(asked_.size() - 1) % sizes_.size()];
    const size_t count = std::min({n, size, bytes_.size() - position_});
    std::memcpy(buffer, bytes_.data() + position_, count);
    std::fill(buffer + count, buffer + n, kPoison);
    position_ += count;
    *read = count;
    return Status::OK();
  }
  Status Length(uint64_t* length) override {
    *length = bytes_.size();
    return Status::OK();
  }
  Status Close() override { return Status::OK(); }

  // The size asked for by each read so far.
  const std::vector<size_t>& asked() const { return asked_; }
  // How many bytes the reads handed out.
  size_t served() const { return position_; }

 private:
  std::string bytes_;
  std::vector<size_t> sizes_;
  size_t position_ = 0;
  std::vector<size_t> asked_;
  int fail_at_ = 0;
  std::string message_;
};

// Every byte value but kPoison, twice.
std::string AllBytes() {
  std::string bytes;
  for (int round = 0; round < 2; ++round) {
    for (int byte = 0; byte < 256; ++byte) {
      if (byte != kPoison) bytes.push_back(static_cast<char>(byte));
    }
  }
  return bytes;
}

// Read sizes and buffer sizes that put the buffer's ends all over the file.
struct Fills {
  std::vector<size_t> sizes;
  size_t buffer;
};
const Fills kFills[] = {{{1}, 1},       {{1}, 7},  {{2, 1}, 3}, {{3, 5, 1}, 8},
                        {{4096}, 4096}, {{7}, 64}, {{64}, 64},  {{1000}, 256}};

std::string Label(const Fills& fills) {
  std::string label = "buffer " + std::to_string(fills.buffer) + ", reads";
  for (size_t size : fills.sizes) {
    label += ' ';
    label += std::to_string(size);
  }
  return label;
}

TEST(BufferedReaderTest, PeekAndTakeGiveEveryByteOnceAndOnlyStoredOnes) {
  const std::string bytes = AllBytes();
  for (const Fills& fills : kFills) {
    SCOPED_TRACE(Label(fills));
    ShortReadFile file(bytes, fills.sizes);
    std::vector<char> buffer(fills.buffer, kPoison);  // as if filled before
    BufferedReader reader(&file, buffer, "while reading X");
    std::string got;
    for (int byte = reader.Peek(); byte != BufferedReader::kEnd; byte = reader.Peek()) {
      ASSERT_GE(byte, 0);
      ASSERT_LE(byte, 255);
      ASSERT_EQ(reader.Peek(), byte);  // Peek takes nothing
      got.push_back(static_cast<char>(byte));
      reader.Take();
      ASSERT_LE(got.size(), bytes.size());
    }
    EXPECT_EQ(got, bytes);
    // The end stays the end without another read.
    const size_t reads = file.asked().size();
    EXPECT_EQ(reader.Peek(), BufferedReader::kEnd);
    EXPECT_EQ(file.asked().size(), reads);
    EXPECT_EQ(file.asked(), std::vector<size_t>(reads, fills.buffer));  // always the whole buffer
  }
}

TEST(BufferedReaderTest, ReadCopiesRunsAcrossFillsAndFallsShortOnlyAtTheEnd) {
  const std::string bytes = AllBytes();
  for (const Fills& fills : kFills) {
    SCOPED_TRACE(Label(fills));
    ShortReadFile file(bytes, fills.sizes);
    std::vector<char> buffer(fills.buffer, kPoison);
    BufferedReader reader(&file, buffer, "while reading X");
    std::string got;
    // Runs the size of a record's read part and its tail, a byte taken
    // singly between them.
    for (size_t n : {231u, 25u, 0u, 1u, 100u, 231u, 25u}) {
      std::string run(n, '\0');
      const size_t count = reader.Read(run.data(), n);
      EXPECT_EQ(count, std::min(n, bytes.size() - got.size()));
      got.append(run, 0, count);
      if (reader.Peek() != BufferedReader::kEnd) {
        got.push_back(static_cast<char>(reader.Peek()));
        reader.Take();
      }
    }
    std::string rest(bytes.size(), '\0');
    got.append(rest, 0, reader.Read(rest.data(), rest.size()));
    EXPECT_EQ(got, bytes);
    const size_t reads = file.asked().size();
    char more[4];
    EXPECT_EQ(reader.Read(more, sizeof more), 0u);
    EXPECT_EQ(file.asked().size(), reads);
  }
}

TEST(BufferedReaderTest, EmptyFileEndsAfterOneRead) {
  ShortReadFile file("", {5});
  char buffer[8];
  BufferedReader reader(&file, buffer, "while reading X");
  EXPECT_EQ(reader.Peek(), BufferedReader::kEnd);
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(reader.Peek(), BufferedReader::kEnd);
  EXPECT_EQ(file.asked().size(), 1u);
}

TEST(BufferedReaderTest, FailedReadIsAnErrorStopWithTheReadersWhere) {
  for (int nth : {1, 2, 3}) {
    SCOPED_TRACE(nth);
    ShortReadFile file("abcdefgh", {3});
    file.FailRead(nth, "Device I/O error");
    char buffer[4];
    BufferedReader reader(&file, buffer, "while reading C:\\BBS\\USERS.DAT");
    const std::string stop = ErrorStopText([&reader] {
      char out[8];
      reader.Read(out, sizeof out);
    });
    EXPECT_EQ(stop, "Device I/O error while reading C:\\BBS\\USERS.DAT");
    EXPECT_EQ(file.asked().size(), static_cast<size_t>(nth));
  }
}

// The configuration's lines and items over short fills: the same as over
// one fill, with 00 bytes dropped across the buffer's ends and nothing read
// after the 1A.
TEST(ConfigurationReaderTest, ShortFillsReadTheSameLinesAndItems) {
  const std::string file_bytes =
      "Sy\0sop\r\nun\0\0used\r\nC:\\BBS\r\nTOP\0TEN\r\n"
      "\"2.5\" ,\0 3 \r\n\"x\"\r\0\"4\"\x1a junk"s;
  const std::vector<std::string> lines = {"Sysop", "unused", "C:\\BBS", "TOPTEN"};
  const std::vector<std::string> items = {"2.5", "3", "x", "4"};
  for (const Fills& fills : kFills) {
    SCOPED_TRACE(Label(fills));
    ShortReadFile file(file_bytes, fills.sizes);
    std::vector<char> buffer(fills.buffer, kPoison);
    BufferedReader bytes(&file, buffer, "while reading KESTREL.CFG");
    ConfigurationReader reader(&bytes);
    std::vector<std::string> got_lines(lines.size()), got_items(items.size());
    for (std::string& line : got_lines) EXPECT_TRUE(reader.ReadLine(&line));
    for (std::string& item : got_items) EXPECT_TRUE(reader.ReadItem(&item));
    EXPECT_EQ(got_lines, lines);
    EXPECT_EQ(got_items, items);
    std::string after_end;
    EXPECT_FALSE(reader.ReadItem(&after_end));
    EXPECT_FALSE(reader.ReadLine(&after_end));
    // Reading stops at the 1A: reads of one byte each end right there.
    if (fills.buffer == 1) {
      EXPECT_EQ(file.served(), file_bytes.find('\x1a') + 1);
    }
  }
}

}  // namespace
}  // namespace kestrel
