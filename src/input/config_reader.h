// ConfigurationReader: splits the bytes of KESTREL.CFG into whole lines and
// items by the file's own rules.
//
// The data ends at the physical end or at the first 1A byte; 00 bytes are
// dropped wherever they stand. A line ends at a 0D (a 0A right after it
// goes with it) unless the 0D follows a 0A inside the line. An item is
// quoted or runs to a comma or 0D; see ReadItem.
#ifndef KESTREL_INPUT_CONFIG_READER_H_
#define KESTREL_INPUT_CONFIG_READER_H_

#include <string>

#include "input/buffered_reader.h"

namespace kestrel {

// Reads lines and items, one after another, from the bytes of the file.
class ConfigurationReader {
 public:
  // Splits the bytes the buffered reader gives. REQUIRES: bytes outlives
  // the reader and nothing else takes from it meanwhile.
  explicit ConfigurationReader(BufferedReader* bytes) : bytes_(bytes) {}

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
  // What Peek returns once the data has ended.
  static constexpr int kEnd = -1;

  // The next byte of the data without taking it, or kEnd.
  int Peek();
  // Takes the byte Peek returned.
  void Take() { bytes_->Take(); }

  BufferedReader* bytes_;
  bool ended_ = false;  // the file ended or a 1A was seen
};

}  // namespace kestrel

#endif  // KESTREL_INPUT_CONFIG_READER_H_
