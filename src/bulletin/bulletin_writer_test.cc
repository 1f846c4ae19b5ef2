#include "bulletin/bulletin_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/stop.h"
#include "input/settings.h"
#include "input/user_table.h"
#include "testing/stop_text.h"
#include "testing/test_board.h"

namespace kestrel {
namespace {

using namespace std::string_literals;

const std::string kOldPlain = "old plain bulletin\r\n";
const std::string kOldColour = "old colour bulletin\r\n";

// A board with the old pair and n callers whose Points are already computed.
void SetUpBoard(TestBoard& board, int n) {
  board.Write("TOPTEN.BBS", kOldPlain);
  board.Write("TOPTEN.ANS", kOldColour);
  board.StartRun();
  Settings.BulletinName = "TOPTEN";
  UserTable.Create(static_cast<int16_t>(n));
  for (int row = 1; row <= n; ++row) {
    UserTable.Name[row] = "Caller " + std::to_string(row) + '\0';
    UserTable.Points[row] = (row * 37) % 11;
    UserTable.KUploaded[row] = row;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text does not end in CR LF";
  return lines;
}

TEST(WriteBulletinsTest, WritesBothBulletinsLineForLine) {
  for (int n : {0, 3, 25}) {
    SCOPED_TRACE(n);
    TestBoard board;
    SetUpBoard(board, n);
    WriteBulletins();
    const std::string plain = board.Read("TOPTEN.BBS"), colour = board.Read("TOPTEN.ANS");
    const std::vector<std::string> lines = Lines(plain);
    const int rows = std::min(n, 10);
    ASSERT_EQ(lines.size(), 7u + rows);
    EXPECT_EQ(lines[0], "@MOREOFF@");
    EXPECT_EQ(lines[1], std::string(34, ' ') + "Kestrel v1.5");
    EXPECT_EQ(lines[3], std::string(79, '\xc4'));
    EXPECT_EQ(lines[5], " ");
    EXPECT_EQ(lines.back(), std::string(79, '\xc4'));
    for (int rank = 1; rank <= rows; ++rank) EXPECT_EQ(lines[5 + rank].back(), '\r');
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);

    // The colour bulletin is the plain one with a sequence before lines
    // 2, 3, 5, every row and the last line.
    std::vector<std::string> expected = {"@MOREOFF@", "\x1b[31m" + lines[1], "\x1b[34m" + lines[2],
                                         lines[3],    "\x1b[32m" + lines[4], " "};
    const int colours[] = {31, 32, 33, 34, 35, 36, 31, 32, 33, 34};
    for (int rank = 1; rank <= rows; ++rank) {
      expected.push_back("\x1b[" + std::to_string(colours[rank - 1]) + "m" + lines[5 + rank]);
    }
    expected.push_back("\x1b[36m" + lines.back());
    EXPECT_EQ(Lines(colour), expected);
    EXPECT_EQ(board.Entries(), (std::set<std::string>{"TOPTEN.ANS", "TOPTEN.BBS"}));
  }
}

TEST(WriteBulletinsTest, RanksAndShowsWritingProgress) {
  TestBoard board;
  SetUpBoard(board, 25);
  WriteBulletins();
  const std::vector<std::string> lines = Lines(board.Read("TOPTEN.BBS"));
  // Points (row * 37) % 11: the highest, 10, first belongs to row 8.
  EXPECT_EQ(lines[6].substr(0, 31), "Caller 8" + std::string(20, ' ') + " 10");
  EXPECT_EQ(board.console().RowText(6).substr(0, 21), "Writing 10 out of 25 ");
  EXPECT_EQ(board.console().RowText(6).substr(49), "  40%");
  EXPECT_EQ(board.console().cursor_row(), 7);
}

TEST(WriteBulletinsTest, NoCallersDrawsNoWritingLine) {
  TestBoard board;
  SetUpBoard(board, 0);
  WriteBulletins();
  EXPECT_EQ(board.console().RowText(5), "");
  EXPECT_EQ(board.console().RowText(6), "");
}

TEST(WriteBulletinsTest, AnyFailingFileCallLeavesTheOldPair) {
  int total_calls = 0;
  for (FileCall call :
       {FileCall::kCreate, FileCall::kWrite, FileCall::kFinish, FileCall::kCommit}) {
    int calls = 0;
    {
      TestBoard board;
      SetUpBoard(board, 12);
      WriteBulletins();
      calls = board.files().CallCount(call);
    }
    ASSERT_GT(calls, 0);
    for (int nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(std::to_string(static_cast<int>(call)) + " #" + std::to_string(nth));
      TestBoard board;
      SetUpBoard(board, 12);
      board.files().FailCall(call, nth, "Disk full");
      const std::set<std::string> stops = {
          "Disk full while creating TOPTEN.BBS",  "Disk full while creating TOPTEN.ANS",
          "Disk full while writing TOPTEN.BBS",   "Disk full while writing TOPTEN.ANS",
          "Disk full while replacing TOPTEN.BBS", "Disk full while replacing TOPTEN.ANS"};
      const std::string stop = ErrorStopText(WriteBulletins);
      EXPECT_EQ(stops.count(stop), 1u) << stop;
      EXPECT_EQ(board.Read("TOPTEN.BBS"), kOldPlain);
      EXPECT_EQ(board.Read("TOPTEN.ANS"), kOldColour);
      EXPECT_EQ(board.Entries(), (std::set<std::string>{"TOPTEN.ANS", "TOPTEN.BBS"}));
      ++total_calls;
    }
  }
  std::printf("[ figures  ] %d injected bulletin failures, old pair intact after each\n",
              total_calls);
}

TEST(WriteBulletinsTest, BreakAtAnyPollLeavesTheOldPair) {
  const int polls = 12 + 10 + 1;  // sort passes, rows, before replacing
  for (int nth = 1; nth <= polls; ++nth) {
    TestBoard board;
    SetUpBoard(board, 12);
    board.keyboard().BreakAtPoll(nth);
    EXPECT_THROW(WriteBulletins(), BreakStop) << nth;
    EXPECT_EQ(board.Read("TOPTEN.BBS"), kOldPlain);
    EXPECT_EQ(board.Read("TOPTEN.ANS"), kOldColour);
    EXPECT_EQ(board.Entries(), (std::set<std::string>{"TOPTEN.ANS", "TOPTEN.BBS"}));
  }
  TestBoard board;
  SetUpBoard(board, 12);
  board.keyboard().BreakAtPoll(polls + 1);
  WriteBulletins();
  EXPECT_NE(board.Read("TOPTEN.BBS"), kOldPlain);
}

TEST(WriteBulletinsTest, MissingDirectoryIsAnErrorStop) {
  TestBoard board;
  SetUpBoard(board, 2);
  Settings.BulletinName = "nowhere\\TOPTEN";
  EXPECT_EQ(ErrorStopText(WriteBulletins), "Path not found while creating nowhere\\TOPTEN.BBS");
}

}  // namespace
}  // namespace kestrel
