// UserTable: the board's callers as the ranking sees them, five parallel
// columns indexed by row number from 1 to the user count (row 0 exists and
// is never used). ReadUserFile fills it, ComputePoints shortens the names
// and fills Points, SortByPoints reorders whole rows, WriteBulletins reads it.
//
// A name is held in its row, not on the heap, so reading, sorting and
// freeing the table cost no allocation per caller.
#ifndef KESTREL_INPUT_USER_TABLE_H_
#define KESTREL_INPUT_USER_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrel {

// A caller's name: up to kCapacity bytes, any bytes, zero bytes included.
class CallerName {
 public:
  // The 31-byte name field and the zero byte a shortened name may gain.
  static constexpr size_t kCapacity = 32;

  // The empty name.
  CallerName() = default;
  // The bytes of text. REQUIRES: text.size() <= kCapacity.
  explicit CallerName(std::string_view text) { *this = text; }

  // Takes the bytes of text. REQUIRES: text.size() <= kCapacity.
  CallerName& operator=(std::string_view text);
  // Cuts the name after its first zero byte, which stays as its last byte;
  // a name with no zero byte keeps all its bytes and gets one appended.
  // REQUIRES: a name without a zero byte is shorter than kCapacity.
  void CutAfterFirstZero();

  std::string_view view() const { return std::string_view(bytes_, length_); }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  size_t size() const { return length_; }

  friend bool operator==(const CallerName& a, std::string_view b) { return a.view() == b; }

 private:
  char bytes_[kCapacity] = {};
  uint8_t length_ = 0;
};

struct UserTableRecord {
  // The caller's name: the 31-byte name field as read, then cut after its
  // first zero byte, which stays as the last byte.
  std::vector<CallerName> Name;
  std::vector<int32_t> Points;
  std::vector<int32_t> KUploaded;
  std::vector<int32_t> KDownloaded;
  std::vector<int32_t> Messages;
  // How many rows hold callers.
  int16_t UserCount = 0;

  // Sizes every column for rows 0 to count, names empty and numbers 0.
  // REQUIRES: count >= 0.
  void Create(int16_t count);

  // The table Create(count) makes, with each row's storage written once:
  // every column takes its storage for rows 0 to count at once, but holds
  // only row 0 until AddRow writes the rows from 1 on in order and
  // EndRows(count) the rest, empty and 0, so no row can be read before it
  // is written. REQUIRES: count >= 0.
  void CreateForRows(int16_t count);
  // Writes the next row: the name, the three numbers and Points 0.
  // REQUIRES: CreateForRows left room for it; name.size() <= 32.
  void AddRow(std::string_view name, int32_t k_uploaded, int32_t k_downloaded, int32_t messages);
  // Writes the rows up to count that AddRow did not, names empty and
  // numbers 0, and allocates nothing. REQUIRES: count is CreateForRows'.
  void EndRows(int16_t count) noexcept;
};

// The process-wide table of the run.
extern UserTableRecord UserTable;

// Empties UserTable, for a new run in the same process.
void ResetUserTable();

}  // namespace kestrel

#endif  // KESTREL_INPUT_USER_TABLE_H_
