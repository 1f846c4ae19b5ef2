// UserTable: the board's callers as the ranking sees them, five parallel
// columns indexed by row number from 1 to the user count (row 0 exists and
// is never used). ReadUserFile fills it, ComputePoints shortens the names
// and fills Points, SortByPoints reorders whole rows, WriteBulletins reads it.
#ifndef KESTREL_INPUT_USER_TABLE_H_
#define KESTREL_INPUT_USER_TABLE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

struct UserTableRecord {
  // The caller's name: the 31-byte name field as read, then cut after its
  // first zero byte, which stays as the last byte.
  std::vector<std::string> Name;
  std::vector<int32_t> Points;
  std::vector<int32_t> KUploaded;
  std::vector<int32_t> KDownloaded;
  std::vector<int32_t> Messages;
  // How many rows hold callers.
  int16_t UserCount = 0;

  // Sizes every column for rows 0 to count, names empty and numbers 0.
  // REQUIRES: count >= 0.
  void Create(int16_t count);
};

// The process-wide table of the run.
extern UserTableRecord UserTable;

// Empties UserTable, for a new run in the same process.
void ResetUserTable();

}  // namespace kestrel

#endif  // KESTREL_INPUT_USER_TABLE_H_
