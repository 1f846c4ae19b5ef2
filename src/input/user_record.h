// UserRecord: one 256-byte record of the host system's user file as
// Kestrel reads it. Only its first 231 bytes are ever read: the name field
// and three little-endian signed 32-bit numbers; bytes past the end of the
// file read as zero.
#ifndef KESTREL_INPUT_USER_RECORD_H_
#define KESTREL_INPUT_USER_RECORD_H_

#include <cstdint>
#include <string_view>

namespace kestrel {

constexpr int kRecordSize = 256;
constexpr int kRecordBytesRead = 231;
constexpr int kNameFieldSize = 31;

// A record's first 231 bytes, read where they are held: in the reader's
// buffer, or in a copy for a record that the buffer holds only in part.
class UserRecord {
 public:
  // REQUIRES: bytes holds kRecordBytesRead bytes and outlives the record.
  explicit UserRecord(const char* bytes) : bytes_(bytes) {}

  // The 31-byte name field at offset 0, zero padding included.
  std::string_view NameField() const { return std::string_view(bytes_, kNameFieldSize); }
  // Kilobytes uploaded (offset 173), downloaded (177), messages written (181).
  int32_t KUploaded() const { return NumberAt(173); }
  int32_t KDownloaded() const { return NumberAt(177); }
  int32_t Messages() const { return NumberAt(181); }

 private:
  int32_t NumberAt(int offset) const {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
      value = (value << 8) | static_cast<unsigned char>(bytes_[offset + i]);
    return static_cast<int32_t>(value);
  }

  const char* bytes_;
};

}  // namespace kestrel

#endif  // KESTREL_INPUT_USER_RECORD_H_
