#include "input/user_table.h"

#include <algorithm>
#include <cstring>

namespace kestrel {

UserTableRecord UserTable;

CallerName& CallerName::operator=(std::string_view text) {
  length_ = static_cast<uint8_t>(std::min(text.size(), kCapacity));
  std::memcpy(bytes_, text.data(), length_);
  return *this;
}

void CallerName::CutAfterFirstZero() {
  const void* zero = std::memchr(bytes_, '\0', length_);
  if (zero != nullptr) {
    length_ = static_cast<uint8_t>(static_cast<const char*>(zero) - bytes_ + 1);
  } else if (length_ < kCapacity) {
    bytes_[length_++] = '\0';
  }
}

void UserTableRecord::Create(int16_t count) {
  size_t rows = static_cast<size_t>(count) + 1;
  Name.assign(rows, CallerName());
  Points.assign(rows, 0);
  KUploaded.assign(rows, 0);
  KDownloaded.assign(rows, 0);
  Messages.assign(rows, 0);
  UserCount = count;
}

void ResetUserTable() { UserTable = UserTableRecord(); }

}  // namespace kestrel
