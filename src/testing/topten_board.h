// For the tests of the bulletin writing, whatever the OS: a TestBoard set up
// for one WriteBulletins of the pair TOPTEN.BBS and TOPTEN.ANS, over an old
// pair of known bytes or over none.
#ifndef KESTREL_TESTING_TOPTEN_BOARD_H_
#define KESTREL_TESTING_TOPTEN_BOARD_H_

#include <cstdint>
#include <string>

#include "input/settings.h"
#include "input/user_table.h"
#include "testing/test_board.h"

namespace kestrel {

// The bytes of the old pair.
inline const std::string kOldPlain = "old plain bulletin\r\n";
inline const std::string kOldColour = "old colour bulletin\r\n";

// Writes the old pair when old_pair is set, starts the run, names the pair
// TOPTEN and fills the table with callers callers whose Points are already
// computed. REQUIRES: 0 <= callers <= 32767.
inline void SetUpToptenBoard(TestBoard& board, int callers, bool old_pair = true) {
  if (old_pair) {
    board.Write("TOPTEN.BBS", kOldPlain);
    board.Write("TOPTEN.ANS", kOldColour);
  }
  board.StartRun();
  Settings.BulletinName = "TOPTEN";
  UserTable.Create(static_cast<int16_t>(callers));
  for (int row = 1; row <= callers; ++row) {
    UserTable.Name[row] = "Caller " + std::to_string(row) + '\0';
    UserTable.Points[row] = (row * 37) % 11;
    UserTable.KUploaded[row] = row;
  }
}

}  // namespace kestrel

#endif  // KESTREL_TESTING_TOPTEN_BOARD_H_
