// ConfigurationReader: splits the bytes of KESTREL.CFG into whole lines and
// items by the file's own rules.
//
// The data ends at the physical end or at the first 1A byte; 00 bytes are
// dropped wherever they stand. A line ends at a 0D (a 0A right after it
// goes with it) unless the 0D follows a 0A inside the line. An item is
// quoted or runs to a comma or 0D; see ReadItem.
#ifndef KESTREL_INPUT_CONFIG_READER_H_
#define KESTREL_INPUT_CONFIG_READER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel {

// Where the reader's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to n bytes of buffer and returns how many; 0 at the end.
  virtual size_t Fill(char* buffer, size_t n) = 0;
};

// A ByteSource over bytes in memory. REQUIRES: bytes outlive the source.
class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes) : bytes_(bytes) {}
  size_t Fill(char* buffer, size_t n) override;

 private:
  std::string_view bytes_;
};

class ConfigurationReader {
 public:
  // REQUIRES: source outlives the reader.
  explicit ConfigurationReader(ByteSource* source) : source_(source) {}

  // Reads the next whole line into *line. Returns false when the data
  // ended before the line's first byte.
  bool ReadLine(std::string* line);

  // Reads the next item into *item: blanks are passed over; a quoted item
  // runs to the next quote, else to the next comma or 0D; its leading
  // blanks, tabs and 0A are removed, and an unquoted one loses its
  // trailing blanks. Returns false when the data ended before anything
  // but blanks.
  bool ReadItem(std::string* item);

 private:
  static constexpr int kEnd = -1;

  // The next byte of the data without taking it, or kEnd.
  int Peek();
  // Takes the byte Peek returned.
  void Take() { ++position_; }

  ByteSource* source_;
  bool ended_ = false;
  char buffer_[4096];
  size_t position_ = 0;
  size_t filled_ = 0;
};

}  // namespace kestrel

#endif  // KESTREL_INPUT_CONFIG_READER_H_
