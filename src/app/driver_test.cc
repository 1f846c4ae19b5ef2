#include "app/driver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "testing/test_board.h"

namespace kestrel {
namespace {

const std::string kBanner = "Kestrel v1.5 Top-ten caller bulletins for your board\n";
const std::string kConfiguration = "Sysop\r\n\r\nbbs\r\nTOPTEN\r\n1\r\n1\r\n1\r\n";

std::string Record(const std::string& name, char uploaded) {
  std::string record(256, '\0');
  record.replace(0, name.size(), name);
  record[173] = uploaded;
  return record;
}

void WriteBoard(TestBoard& board) {
  board.Write("KESTREL.CFG", kConfiguration);
  board.Write("bbs/MWORK/USERS.DAT", Record("Ann", 5) + Record("Bob", 9));
  board.Write("TOPTEN.BBS", "old");
  board.Write("TOPTEN.ANS", "old");
}

TEST(RunKestrelTest, CompleteRunWritesThePlainScreenOnce) {
  TestBoard board;
  WriteBoard(board);
  EXPECT_EQ(RunKestrel(&board.terminal(), &board.files(), &board.keyboard()), 0);
  const std::string& screen = board.terminal().sent();
  EXPECT_EQ(screen.substr(0, kBanner.size() + 3), kBanner + "\n\n\n");
  EXPECT_NE(screen.find("Sorting Record 2 out of 2 "), std::string::npos);
  EXPECT_NE(screen.find("Writing 2 out of 2 "), std::string::npos);
  EXPECT_EQ(board.terminal().flushes(), 1);
  EXPECT_EQ(board.keyboard().key_waits(), 0);
  EXPECT_NE(board.Read("TOPTEN.BBS").find("Bob"), std::string::npos);
}

TEST(RunKestrelTest, ErrorStopWaitsForAKeyOnlyOnATerminal) {
  for (bool terminal : {false, true}) {
    TestBoard board;
    board.Write("KESTREL.CFG", "only one line");
    FakeTerminal screen(/*smart=*/terminal);
    EXPECT_EQ(RunKestrel(&screen, &board.files(), &board.keyboard()), 255);
    EXPECT_EQ(board.keyboard().key_waits(), terminal ? 1 : 0);
    EXPECT_NE(screen.sent().find("Input past end of file while reading KESTREL.CFG"),
              std::string::npos);
    EXPECT_EQ(screen.sent().find("Hit any key to return to system") != std::string::npos, terminal);
  }
}

TEST(RunKestrelTest, BreakShowsItsMessageWaitsAndEndsWithZero) {
  TestBoard board;
  WriteBoard(board);
  board.keyboard().BreakAtPoll(13);  // the second sort pass
  EXPECT_EQ(RunKestrel(&board.terminal(), &board.files(), &board.keyboard()), 0);
  EXPECT_NE(board.terminal().sent().find("*Break*\nHit any key to return to system\n"),
            std::string::npos);
  EXPECT_EQ(board.keyboard().key_waits(), 1);
  EXPECT_EQ(board.keyboard().discards(), 2);
  EXPECT_EQ(board.keyboard().pauses(), 1);
  EXPECT_EQ(board.Read("TOPTEN.BBS"), "old");
  EXPECT_EQ(board.Entries().size(), 4u);  // KESTREL.CFG, bbs, the old pair
}

TEST(RunKestrelTest, TerminationSignalEndsWithItsCodeAndChangesNothing) {
  for (int poll : {1, 8, 12, 15, 16}) {  // configuration, records, sort, rows, replacing
    TestBoard board;
    WriteBoard(board);
    board.keyboard().SignalAtPoll(poll, SIGTERM);
    EXPECT_EQ(RunKestrel(&board.terminal(), &board.files(), &board.keyboard()), 128 + SIGTERM);
    EXPECT_EQ(board.Read("TOPTEN.BBS"), "old");
    EXPECT_EQ(board.Read("TOPTEN.ANS"), "old");
    EXPECT_EQ(board.Entries().size(), 4u);
  }
}

TEST(RunKestrelTest, EveryFailingFileCallIsAnErrorStopThatChangesNothing) {
  const FileCall calls[] = {FileCall::kOpen,   FileCall::kRead,   FileCall::kLength,
                            FileCall::kClose,  FileCall::kCreate, FileCall::kWrite,
                            FileCall::kFinish, FileCall::kCommit};
  int injected = 0;
  for (FileCall call : calls) {
    int count = 0;
    {
      TestBoard board;
      WriteBoard(board);
      ASSERT_EQ(RunKestrel(&board.terminal(), &board.files(), &board.keyboard()), 0);
      count = board.files().CallCount(call);
    }
    ASSERT_GT(count, 0) << static_cast<int>(call);
    for (int nth = 1; nth <= count; ++nth, ++injected) {
      SCOPED_TRACE(std::to_string(static_cast<int>(call)) + " #" + std::to_string(nth));
      TestBoard board;
      WriteBoard(board);
      const std::string users = board.Read("bbs/MWORK/USERS.DAT");
      board.files().FailCall(call, nth, "Device I/O error");
      EXPECT_EQ(RunKestrel(&board.terminal(), &board.files(), &board.keyboard()), 255);
      EXPECT_NE(board.terminal().sent().find("Device I/O error while "), std::string::npos);
      EXPECT_EQ(board.Read("KESTREL.CFG"), kConfiguration);
      EXPECT_EQ(board.Read("bbs/MWORK/USERS.DAT"), users);
      EXPECT_EQ(board.Read("TOPTEN.BBS"), "old");
      EXPECT_EQ(board.Read("TOPTEN.ANS"), "old");
      EXPECT_EQ(board.Entries().size(), 4u);
    }
  }
  std::printf(
      "[ figures  ] %d file calls failed in turn, each an error stop with the board intact\n",
      injected);
}

TEST(RunKestrelTest, FatalStopEndsWithZeroWithoutAKeyWait) {
  TestBoard board;
  FakeTerminal screen(/*smart=*/true);
  EXPECT_EQ(RunKestrel(&screen, &board.files(), &board.keyboard()), 0);
  EXPECT_NE(screen.sent().find("KESTREL.CFG not found!"), std::string::npos);
  EXPECT_EQ(board.keyboard().key_waits(), 0);
}

}  // namespace
}  // namespace kestrel
