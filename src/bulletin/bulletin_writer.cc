#include "bulletin/bulletin_writer.h"

#include <algorithm>
#include <string>

#include "bulletin/bulletin.h"
#include "bulletin/bulletin_notices.h"
#include "bulletin/bulletin_text.h"
#include "common/title.h"
#include "console/progress_line.h"
#include "console/run_context.h"
#include "console/stop.h"
#include "input/settings.h"
#include "input/user_table.h"
#include "ranking/sort.h"

namespace kestrel {

namespace {

constexpr int kWritingRow = 6;

// The colour of the row of the given rank (from 1).
int16_t RankColour(int rank) { return static_cast<int16_t>(rank <= 6 ? rank + 30 : rank + 24); }

// Writes both bulletins and puts them in place, telling notices.
void WriteAndReplace(BulletinNotices& notices) {
  const int16_t user_count = UserTable.UserCount;
  const int16_t row_count = static_cast<int16_t>(std::min<int>(user_count, kMostRankedRows));

  Bulletin plain(Settings.BulletinName + ".BBS", &notices);
  Bulletin colour(Settings.BulletinName + ".ANS", &notices);
  const std::string rule_line(79, static_cast<char>(196));

  WriteToBothBulletins(plain, colour, "@MOREOFF@");
  colour.Write(ColourSequence(31));
  WriteToBothBulletins(plain, colour, CentreText(kTitle, 0));
  colour.Write(ColourSequence(34));
  WriteToBothBulletins(plain, colour, CentreText(kCreditText, 0));
  WriteToBothBulletins(plain, colour, rule_line);
  colour.Write(ColourSequence(32));
  WriteToBothBulletins(plain, colour, ColumnTitleRow());
  WriteToBothBulletins(plain, colour, " ");
  for (int rank = 1; rank <= row_count; ++rank) {
    PollForStop();
    colour.Write(ColourSequence(RankColour(rank)));
    WriteToBothBulletins(
        plain, colour,
        FormatRankRow(UserTable.Name[rank], UserTable.Points[rank], UserTable.KUploaded[rank],
                      UserTable.KDownloaded[rank], UserTable.Messages[rank]));
    ShowProgressLine(kWritingRow, "Writing", rank, user_count, row_count);
  }
  colour.Write(ColourSequence(36));
  WriteToBothBulletins(plain, colour, rule_line);

  plain.Finish();
  colour.Finish();
  PollForStop();  // the last moment a break still leaves the old pair in place
  // The two commits follow each other at once, so only a kill in between
  // can part the pair; the directory is flushed after both.
  plain.Commit();
  try {
    colour.Commit();
  } catch (ErrorStop& stop) {
    const std::string lost = plain.Revert();  // the old pair stays a pair
    if (!lost.empty()) {
      // The old .BBS cannot come back: one more try of the new .ANS makes
      // the new pair whole instead.
      stop.where += "; " + lost;
      if (colour.RetryCommit()) stop.where += "; the new bulletins are in place";
    }
    throw;
  } catch (...) {
    // Memory ran out, or a break or termination cut the move short: the
    // old .BBS comes back all the same (a revert needs no memory), or the
    // new .ANS is tried once more.
    if (!plain.Revert().empty()) colour.RetryCommit();
    throw;
  }
  plain.Settle();
  colour.Settle();
}

}  // namespace

void WriteBulletins() {
  SortByPoints(UserTable);
  // The wait line goes where the writing line will be; the notes follow
  // the writing, however it ends.
  BulletinNotices notices(kWritingRow);
  try {
    WriteAndReplace(notices);
  } catch (...) {
    notices.PrintNotes();
    throw;
  }
  notices.PrintNotes();
}

}  // namespace kestrel
