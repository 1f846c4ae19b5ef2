// WriteBulletins over the POSIX file system with its system calls failed
// as a file system gone read-only would fail them.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "bulletin/bulletin_writer.h"
#include "testing/posix/faulty_posix_calls.h"
#include "testing/stop_text.h"
#include "testing/test_board.h"
#include "testing/topten_board.h"

namespace kestrel {
namespace {

// A file system gone read-only between the links and the renames: every
// rename from the second on and every link from the third on fail, so the
// old .BBS keeps only its hidden second name. The next run finds it there,
// sees it is not the visible .BBS, and keeps it under the visible name.
TEST(WriteBulletinsTest, OldBulletinLeftUnderItsHiddenNameIsKeptVisiblyByTheNextRun) {
  FaultyPosixCalls calls;
  calls.FailFrom("RenameAt", 2, EROFS);
  calls.FailFrom("LinkAt", 3, EROFS);
  TestBoard board(&calls);
  SetUpToptenBoard(board, 3);
  const std::string stop = ErrorStopText(WriteBulletins);
  EXPECT_NE(stop.find("could not be put back"), std::string::npos) << stop;
  EXPECT_NE(stop.find("(the next run keeps it as TOPTEN.BBS.kestrel-kept)"), std::string::npos)
      << stop;
  std::string hidden;
  for (const std::string& name : board.EntriesButLock()) {
    if (name.rfind(".TOPTEN.BBS.kestrel-old-", 0) == 0) hidden = name;
  }
  ASSERT_FALSE(hidden.empty());
  EXPECT_EQ(board.Read(hidden), kOldPlain);
  const std::string new_plain = board.Read("TOPTEN.BBS");
  EXPECT_EQ(board.Read("TOPTEN.ANS"), kOldColour);

  calls.ClearFailures();
  board.StartRun();
  EXPECT_EQ(ErrorStopText(WriteBulletins), "<no stop>");
  EXPECT_EQ(board.Read("TOPTEN.BBS.kestrel-kept"), kOldPlain);
  EXPECT_EQ(board.Read("TOPTEN.BBS"), new_plain);
  EXPECT_EQ(board.EntriesButLock(),
            (std::set<std::string>{"TOPTEN.ANS", "TOPTEN.BBS", "TOPTEN.BBS.kestrel-kept"}));
  // Said on the console, below the writing line.
  EXPECT_EQ(board.console().RowText(7), "Kept an old TOPTEN.BBS as TOPTEN.BBS.kestrel-kept");
  EXPECT_EQ(board.console().cursor_row(), 8);
}
}  // namespace
}  // namespace kestrel
