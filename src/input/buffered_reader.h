// BufferedReader: the one way the input stages read a file, through a
// buffer the caller owns, a byte at a time or in runs.
//
// The buffer is refilled only when every byte in it was taken, by one Read
// of the whole buffer; a short read is no end, only a read of nothing is,
// and after it the file is never read again. Only the bytes the last Read
// stored are ever looked at. A failed read is the error stop of its
// message and the reader's where text ("while reading KESTREL.CFG"); a
// read cut short by the break or a termination is that stop, so a reader
// that takes bytes without a pause of its own (a long run of 00 bytes)
// still ends at once when one arrives.
#ifndef KESTREL_INPUT_BUFFERED_READER_H_
#define KESTREL_INPUT_BUFFERED_READER_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace kestrel {

class BufferedReader {
 public:
  // What Peek returns once the file has ended.
  static constexpr int kEnd = -1;

  // Reads the file through buffer, naming where in the error stop of a
  // failed read. REQUIRES: file and buffer outlive the reader; buffer is
  // not empty.
  BufferedReader(ReadableFile* file, std::span<char> buffer, std::string where);

  // The next byte (0 to 255) without taking it, or kEnd.
  int Peek();

  // Takes the byte Peek returned. REQUIRES: Peek returned a byte.
  void Take() { ++position_; }

  // The bytes in the buffer not yet taken, read from the file first when
  // there are none; empty once the file has ended. They stay valid until
  // the next call that reads the file.
  std::string_view Untaken();

  // Takes count of the bytes Untaken returned. REQUIRES: count <= their number.
  void Take(size_t count) { position_ += count; }

  // Copies the next bytes, up to n, to out and takes them; returns how
  // many, fewer than n only when the file ended.
  size_t Read(char* out, size_t n);

 private:
  // Makes sure an untaken byte is in the buffer, reading the file when
  // none is; false when the file has ended.
  bool Fill();

  ReadableFile* file_;
  std::span<char> buffer_;
  std::string where_;
  size_t position_ = 0;  // the next byte to take
  size_t filled_ = 0;    // the bytes the last Read stored
  bool ended_ = false;
};

}  // namespace kestrel

#endif  // KESTREL_INPUT_BUFFERED_READER_H_
