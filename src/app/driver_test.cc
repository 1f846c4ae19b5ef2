#include "app/driver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/status.h"
#include "testing/fake_terminal.h"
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

// Passes every call to another file system, noting at the first one
// whether the terminal had been sent the banner by then.
class BannerWatchingFileSystem : public FileSystem {
 public:
  // REQUIRES: base and terminal outlive this object.
  BannerWatchingFileSystem(FileSystem* base, const FakeTerminal* terminal)
      : base_(base), terminal_(terminal) {}

  bool RegularFileMatches(const std::string& dos_path) override {
    Watch();
    return base_->RegularFileMatches(dos_path);
  }
  Status OpenForReading(const std::string& dos_path, std::unique_ptr<ReadableFile>* file) override {
    Watch();
    return base_->OpenForReading(dos_path, file);
  }
  Status CreateReplacement(const std::string& dos_path, ReplacementNotices* notices,
                           std::unique_ptr<Replacement>* replacement) override {
    Watch();
    return base_->CreateReplacement(dos_path, notices, replacement);
  }

  // Whether any call was made.
  bool called() const { return called_; }
  // Whether the banner had been sent when the first call was made.
  bool banner_sent_first() const { return banner_sent_first_; }

 private:
  // At the first call, notes whether the banner was among the bytes sent.
  void Watch() {
    if (called_) return;
    called_ = true;
    const std::string banner = kBanner.substr(0, kBanner.size() - 1);  // without the line end
    banner_sent_first_ = terminal_->sent().find(banner) != std::string::npos;
  }

  FileSystem* base_;
  const FakeTerminal* terminal_;
  bool called_ = false;
  bool banner_sent_first_ = false;
};

// On a smart terminal the banner is shown before anything else happens,
// so a slow disk or a missing file shows on a screen that says what runs.
TEST(RunKestrelTest, TheBannerReachesASmartTerminalBeforeTheFirstFileCall) {
  TestBoard board;
  WriteBoard(board);
  FakeTerminal screen(/*smart=*/true);
  BannerWatchingFileSystem files(&board.files(), &screen);
  EXPECT_EQ(RunKestrel(&screen, &files, &board.keyboard()), 0);
  ASSERT_TRUE(files.called());
  EXPECT_TRUE(files.banner_sent_first());
  EXPECT_NE(board.Read("TOPTEN.BBS").find("Bob"), std::string::npos);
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
  EXPECT_EQ(board.EntriesButLock().size(), 4u);  // KESTREL.CFG, bbs, the old pair
}

TEST(RunKestrelTest, TerminationSignalEndsWithItsCodeAndChangesNothing) {
  for (int poll : {1, 8, 12, 15, 16}) {  // configuration, records, sort, rows, replacing
    TestBoard board;
    WriteBoard(board);
    board.keyboard().SignalAtPoll(poll, SIGTERM);
    EXPECT_EQ(RunKestrel(&board.terminal(), &board.files(), &board.keyboard()), 128 + SIGTERM);
    EXPECT_EQ(board.Read("TOPTEN.BBS"), "old");
    EXPECT_EQ(board.Read("TOPTEN.ANS"), "old");
    EXPECT_EQ(board.EntriesButLock().size(), 4u);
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
      EXPECT_EQ(board.EntriesButLock().size(), 4u);
    }
  }
  std::printf(
      "[ figures  ] %d file calls failed in turn, each an error stop with the board intact\n",
      injected);
}

// A fatal stop is a failed job: exit code 1, so that a scheduler reports
// it, and no key wait even on a terminal.
TEST(RunKestrelTest, EveryFatalStopEndsWithOneWithoutAKeyWait) {
  const struct {
    const char* configuration;  // nullptr: none
    const char* message;
  } cases[] = {
      {nullptr, "KESTREL.CFG not found!"},
      {"Sysop\r\n\r\nnowhere\r\nTOPTEN\r\n1\r\n1\r\n1\r\n", "nowhere\\MWORK\\USERS.DAT not found!"},
      {"Sysop\r\n\r\nbbs\r\nTOP.TEN\r\n1\r\n1\r\n1\r\n", "TOP.TEN is an invalid format!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TestBoard board;
    WriteBoard(board);
    if (c.configuration == nullptr) {
      ASSERT_EQ(std::remove("KESTREL.CFG"), 0);
    } else {
      board.Write("KESTREL.CFG", c.configuration);
    }
    FakeTerminal screen(/*smart=*/true);
    EXPECT_EQ(RunKestrel(&screen, &board.files(), &board.keyboard()), 1);
    EXPECT_NE(screen.sent().find(c.message), std::string::npos);
    EXPECT_EQ(board.keyboard().key_waits(), 0);
    EXPECT_EQ(board.Read("TOPTEN.BBS"), "old");
  }
}

}  // namespace
}  // namespace kestrel
