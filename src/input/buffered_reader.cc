#include "input/buffered_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "console/stop.h"

namespace kestrel {

BufferedReader::BufferedReader(ReadableFile* file, std::span<char> buffer, std::string where)
    : file_(file), buffer_(buffer), where_(std::move(where)) {}

bool BufferedReader::Fill() {
  if (position_ < filled_) return true;
  if (ended_) return false;
  size_t read = 0;
  Status status = file_->Read(buffer_.size(), buffer_.data(), &read);
  if (!status.ok()) ThrowFailedCallStop(status, where_);
  filled_ = read;
  position_ = 0;
  ended_ = read == 0;
  return !ended_;
}

int BufferedReader::Peek() {
  if (!Fill()) return kEnd;
  return static_cast<unsigned char>(buffer_[position_]);
}

std::string_view BufferedReader::Untaken() {
  if (!Fill()) return {};
  return std::string_view(buffer_.data() + position_, filled_ - position_);
}

size_t BufferedReader::Read(char* out, size_t n) {
  size_t done = 0;
  while (done < n && Fill()) {
    const size_t count = std::min(n - done, filled_ - position_);
    std::memcpy(out + done, buffer_.data() + position_, count);
    position_ += count;
    done += count;
  }
  return done;
}

}  // namespace kestrel
