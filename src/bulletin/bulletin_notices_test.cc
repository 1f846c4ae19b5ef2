/*
 * Drives BulletinNotices by hand through one wait and two notes, checking the console rows and
 * colours along the way.
 */
#include "bulletin/bulletin_notices.h"

#include <gtest/gtest.h>

#include "common/dos_colour.h"
#include "console/console.h"
#include "testing/test_board.h"

namespace kestrel {
namespace {

TEST(BulletinNoticesTest, WaitLineGoesAndNotesFollowTheWriting) {
  TestBoard board;
  board.StartRun();
  Console& console = board.console();
  console.MoveCursor(6, 1);
  console.SetColours(kBlue, kBlack);
  // Leaves the line open, with the cursor past column 1, so PrintNotes has to end it before the
  // first note.
  console.Print("Writing", false);
  BulletinNotices notices(6);
  notices.WaitStarted("bbs\\TOPTEN.BBS");
  EXPECT_EQ(console.RowText(6),
            "Waiting for another run of Kestrel to finish with bbs\\TOPTEN.BBS");
  EXPECT_EQ(console.At(6, 1).foreground, kLightGrey);
  notices.WaitEnded();
  EXPECT_EQ(console.RowText(6), "Writing");
  // Blue again shows that the saved row holds colours as well as characters.
  EXPECT_EQ(console.At(6, 1).foreground, kBlue);
  notices.WaitEnded();  // a second end changes nothing
  EXPECT_EQ(console.RowText(6), "Writing");

  notices.Note("Kept an old TOPTEN.BBS as TOPTEN.BBS.kestrel-kept");
  notices.Note("Kept an old TOPTEN.ANS as TOPTEN.ANS.kestrel-kept");
  EXPECT_EQ(console.RowText(7), "");  // nothing until the writing is over
  notices.PrintNotes();
  EXPECT_EQ(console.RowText(7), "Kept an old TOPTEN.BBS as TOPTEN.BBS.kestrel-kept");
  EXPECT_EQ(console.RowText(8), "Kept an old TOPTEN.ANS as TOPTEN.ANS.kestrel-kept");
  // Ending row 6 and printing one note each on rows 7 and 8 leaves the cursor on row 9.
  EXPECT_EQ(console.cursor_row(), 9);
  notices.PrintNotes();  // printed once
  EXPECT_EQ(console.cursor_row(), 9);
}

}  // namespace
}  // namespace kestrel
