#include "input/user_table.h"

namespace kestrel {

UserTableRecord UserTable;

void UserTableRecord::Create(int16_t count) {
  size_t rows = static_cast<size_t>(count) + 1;
  Name.assign(rows, std::string());
  Points.assign(rows, 0);
  KUploaded.assign(rows, 0);
  KDownloaded.assign(rows, 0);
  Messages.assign(rows, 0);
  UserCount = count;
}

void ResetUserTable() { UserTable = UserTableRecord(); }

}  // namespace kestrel
