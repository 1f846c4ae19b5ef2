// ConfigurationReader: splits the bytes of KESTREL.CFG into whole lines and
// items by the file's own rules.
//
// The data ends at the physical end or at the first 1A byte; 00 bytes are
// dropped wherever they stand. Data that begins EF BB BF (a UTF-8 byte
// order mark, which editors put before the text) begins after those three
// bytes. A line ends at a 0D (a 0A right after it
// goes with it) unless the 0D follows a 0A inside the line. An item is
// quoted or runs to a comma or 0D; see ReadItem.
//
// Data that holds no 0D at all is Unix text, which could never end a line
// by those rules: there every 0A reads as 0D 0A. Data with any 0D is read
// by the rules above alone.
#ifndef KESTREL_INPUT_CONFIG_READER_H_
#define KESTREL_INPUT_CONFIG_READER_H_

#include <cstddef>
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

  // How the data ends its lines, known once a 0D or the first 0A is met.
  enum class LineEnds { kNotKnown, kDos, kUnix };

  // The next byte as the rules see it (a Unix 0A as 0D, then 0A), without
  // taking it, or kEnd.
  int Peek();
  // Takes the byte Peek returned.
  void Take();

  // The next byte of the data (00 bytes dropped, ended at a 1A) without
  // taking it, or kEnd.
  int PeekData();
  // Takes the byte PeekData returned.
  void TakeData();
  // The next byte of the data still in the file, past those looked at
  // ahead, without taking it, or kEnd.
  int PeekFileData();
  // Takes the next byte of the data still in the file and returns it, or kEnd.
  int PullData();
  // Whether a 0D follows in the data from the next byte on; the bytes
  // looked at are kept for PeekData.
  bool ReturnAhead();
  // Takes a byte order mark at the start of the data; the bytes of one
  // begun but not completed are kept for PeekData.
  void DropByteOrderMark();

  BufferedReader* bytes_;
  bool ended_ = false;    // the file ended or a 1A was seen
  bool started_ = false;  // the start of the data was looked at for a byte order mark
  LineEnds line_ends_ = LineEnds::kNotKnown;
  bool return_given_ = false;  // the 0D of a Unix 0A was taken, the 0A not yet
  std::string ahead_;          // data bytes looked at ahead, not yet taken
  size_t ahead_taken_ = 0;     // how many of them were taken
};

}  // namespace kestrel

#endif  // KESTREL_INPUT_CONFIG_READER_H_
