// WriteBulletins over the Windows file system with its Win32 calls failed
// as a bulletin that the board holds open fails them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "bulletin/bulletin_writer.h"
#include "platform/windows/windows_replacement.h"
#include "testing/stop_text.h"
#include "testing/test_board.h"
#include "testing/topten_board.h"
#include "testing/windows/faulty_windows_calls.h"

namespace kestrel {
namespace {

// The board holding a bulletin open: the move is tried again for a bounded
// time, then the run stops with "File in use" and the old pair intact.
TEST(WriteBulletinsWindowsTest, BulletinHeldOpenIsTriedAgainThenFileInUse) {
  const struct {
    int busy_moves;
    const char* stop;
  } cases[] = {
      {3, "<no stop>"},
      {kSharingAttempts - 1, "<no stop>"},
      {kSharingAttempts, "File in use while replacing TOPTEN.BBS"},
      {1000, "File in use while replacing TOPTEN.BBS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busy_moves);
    FaultyWindowsCalls calls;
    calls.FailNext("Move", c.busy_moves, ERROR_SHARING_VIOLATION);
    TestBoard board(&calls);
    SetUpToptenBoard(board, 3);
    EXPECT_EQ(ErrorStopText(WriteBulletins), c.stop);
    const bool stopped = std::string(c.stop) != "<no stop>";
    EXPECT_EQ(board.Read("TOPTEN.BBS") == kOldPlain, stopped);
    EXPECT_EQ(board.Read("TOPTEN.ANS") == kOldColour, stopped);
    EXPECT_EQ(board.EntriesButLock().size(), 2u);
    EXPECT_EQ(calls.pauses(),
              c.busy_moves < kSharingAttempts ? c.busy_moves : kSharingAttempts - 1);
  }
}

}  // namespace
}  // namespace kestrel
