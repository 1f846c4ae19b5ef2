#include "input/user_table.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace kestrel {

UserTableRecord UserTable;

CallerName& CallerName::operator=(std::string_view text) {
  length_ = static_cast<uint8_t>(std::min(text.size(), kCapacity));
  if (length_ > 0) std::memcpy(bytes_, text.data(), length_);  // an empty view may hold no bytes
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

void UserTableRecord::CreateForRows(int16_t count) {
  const size_t rows = static_cast<size_t>(count) + 1;
  // Emptied first, so no earlier table's row is copied into new storage.
  Name.clear();
  Points.clear();
  KUploaded.clear();
  KDownloaded.clear();
  Messages.clear();
  Name.reserve(rows);
  Points.reserve(rows);
  KUploaded.reserve(rows);
  KDownloaded.reserve(rows);
  Messages.reserve(rows);
  // Every row is about to be written: the pages are taken in one call, not
  // a page fault at a time, which on a full board costs more than parsing.
  PrepareForFilling(Name.data(), rows * sizeof(CallerName));
  PrepareForFilling(Points.data(), rows * sizeof(int32_t));
  PrepareForFilling(KUploaded.data(), rows * sizeof(int32_t));
  PrepareForFilling(KDownloaded.data(), rows * sizeof(int32_t));
  PrepareForFilling(Messages.data(), rows * sizeof(int32_t));
  UserCount = count;
  AddRow({}, 0, 0, 0);  // row 0
}

void UserTableRecord::AddRow(std::string_view name, int32_t k_uploaded, int32_t k_downloaded,
                             int32_t messages) {
  Name.emplace_back(name);
  Points.push_back(0);
  KUploaded.push_back(k_uploaded);
  KDownloaded.push_back(k_downloaded);
  Messages.push_back(messages);
}

void UserTableRecord::EndRows(int16_t count) noexcept {
  const size_t rows = static_cast<size_t>(count) + 1;
  // Within the storage taken, so nothing is allocated.
  Name.resize(rows);
  Points.resize(rows);
  KUploaded.resize(rows);
  KDownloaded.resize(rows);
  Messages.resize(rows);
}

void ResetUserTable() { UserTable = UserTableRecord(); }

}  // namespace kestrel
