#include "app/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/dos_colour.h"
#include "console/console.h"
#include "console/progress_line.h"
#include "platform/file_system.h"
#include "platform/status.h"
#include "testing/failing_allocation.h"
#include "testing/fake_terminal.h"
#include "testing/replay_terminal.h"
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

// Passes every call to another file system, noting each call's kind in
// order and, at the first one, whether the terminal had been sent the
// banner by then.
class BannerWatchingFileSystem : public FileSystem {
 public:
  // REQUIRES: base and terminal outlive this object.
  BannerWatchingFileSystem(FileSystem* base, const FakeTerminal* terminal)
      : base_(base), terminal_(terminal) {}

  Status TakeBoardOwnersRights() override {
    Watch("rights");
    return base_->TakeBoardOwnersRights();
  }
  bool RegularFileMatches(const std::string& dos_path) override {
    Watch("match");
    return base_->RegularFileMatches(dos_path);
  }
  Status OpenForReading(const std::string& dos_path, std::unique_ptr<ReadableFile>* file) override {
    Watch("open");
    return base_->OpenForReading(dos_path, file);
  }
  Status CreateReplacement(const std::string& dos_path, ReplacementNotices* notices,
                           std::unique_ptr<Replacement>* replacement) override {
    Watch("create");
    return base_->CreateReplacement(dos_path, notices, replacement);
  }

  // The kinds of the calls made, in order.
  const std::vector<std::string>& calls() const { return calls_; }
  // Whether the banner had been sent when the first call was made.
  bool banner_sent_first() const { return banner_sent_first_; }

 private:
  // Notes the call and, at the first, whether the banner was among the
  // bytes sent.
  void Watch(const char* kind) {
    calls_.emplace_back(kind);
    if (calls_.size() > 1) return;
    const std::string banner = kBanner.substr(0, kBanner.size() - 1);  // without the line end
    banner_sent_first_ = terminal_->sent().find(banner) != std::string::npos;
  }

  FileSystem* base_;
  const FakeTerminal* terminal_;
  std::vector<std::string> calls_;
  bool banner_sent_first_ = false;
};

// On a smart terminal the banner is shown before anything else happens,
// so a slow disk or a missing file shows on a screen that says what runs;
// the board owner's rights are taken once, before any file is touched.
TEST(RunKestrelTest, TheBannerReachesASmartTerminalBeforeTheFirstFileCall) {
  TestBoard board;
  WriteBoard(board);
  FakeTerminal screen(/*smart=*/true);
  BannerWatchingFileSystem files(&board.files(), &screen);
  EXPECT_EQ(RunKestrel(&screen, &files, &board.keyboard()), 0);
  ASSERT_GT(files.calls().size(), 1u);
  EXPECT_EQ(files.calls().front(), "rights");
  EXPECT_EQ(std::count(files.calls().begin(), files.calls().end(), "rights"), 1);
  EXPECT_TRUE(files.banner_sent_first());
  EXPECT_NE(board.Read("TOPTEN.BBS").find("Bob"), std::string::npos);
}

// A board whose owners cannot be run as ends the run as a fatal stop with
// the reason under the banner, before any stage looked at a file.
TEST(RunKestrelTest, RightsNotTakenAreAFatalStopBeforeAnyFileCall) {
  const std::string reasons[] = {
      "KESTREL.CFG belongs to alice, its directory to bob: run as one of them",
      "Cannot run as alice: Permission denied"};
  for (const std::string& reason : reasons) {
    SCOPED_TRACE(reason);
    TestBoard board;
    WriteBoard(board);
    board.files().FailCall(FileCall::kTakeRights, 1, reason);
    FakeTerminal screen(/*smart=*/true);
    BannerWatchingFileSystem files(&board.files(), &screen);
    EXPECT_EQ(RunKestrel(&screen, &files, &board.keyboard()), 1);
    EXPECT_EQ(files.calls(), std::vector<std::string>{"rights"});
    EXPECT_NE(screen.sent().find(kBanner.substr(0, kBanner.size() - 1)), std::string::npos);
    EXPECT_NE(screen.sent().find(reason), std::string::npos);
    EXPECT_EQ(screen.sent().find("Sorting"), std::string::npos);
    EXPECT_EQ(board.keyboard().key_waits(), 0);
    EXPECT_EQ(board.Read("TOPTEN.BBS"), "old");
    EXPECT_EQ(board.Read("TOPTEN.ANS"), "old");
    EXPECT_EQ(board.Entries().size(), 4u);
  }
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

// A key wait on a terminal that is not smart (TERM=dumb) comes after the
// screen so far, message and prompt included, and nothing of it is written
// again at the end; with output a pipe nothing is written before the end.
TEST(RunKestrelTest, AKeyWaitFollowsThePlainScreenOnlyOnATerminal) {
  const std::string prompt_end = "\nHit any key to return to system\n";
  for (bool interactive : {true, false}) {
    for (bool break_key : {false, true}) {
      SCOPED_TRACE(std::string(interactive ? "dumb terminal" : "pipe") +
                   (break_key ? ", break" : ", error stop"));
      TestBoard board;
      WriteBoard(board);
      if (break_key) {
        board.keyboard().BreakAtPoll(13);
      } else {
        board.Write("KESTREL.CFG", "only one line");
      }
      FakeTerminal screen(/*smart=*/false);
      if (interactive) screen.MakeInteractive();
      std::string at_wait;
      board.keyboard().OnKeyWait([&] { at_wait = screen.sent(); });
      EXPECT_EQ(RunKestrel(&screen, &board.files(), &board.keyboard()), break_key ? 0 : 255);
      EXPECT_EQ(board.keyboard().key_waits(), interactive || break_key ? 1 : 0);
      const std::string message = break_key ? "\n*Break*" + prompt_end
                                            : "\nInput past end of file while reading KESTREL.CFG" +
                                                  (interactive ? "\n" + prompt_end : "\n");
      const std::string& sent = screen.sent();
      EXPECT_EQ(sent.substr(0, kBanner.size()), kBanner);
      ASSERT_GE(sent.size(), message.size());
      EXPECT_EQ(sent.substr(sent.size() - message.size()), message);
      EXPECT_EQ(at_wait, interactive ? sent : "");
    }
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

// Memory running out at any allocation of a run, once or for good, ends
// the run with the "Out of memory" stop, or, once both bulletins are in
// place, a stop that says so (or a complete run that says the screen was
// lost); never an abort, a mixed pair or a file left beside the pair. The
// same holds when memory runs out while a failed second commit is told
// (the old pair is put back) or a failed flush after both commits (the
// stop says the new pair is in place).
TEST(RunKestrelTest, MemoryRunningOutAnywhereIsAStop) {
  const struct {
    FileCall call;  // the call failed, if any (kTakeRights: none)
    int nth;
    // The stop it makes when memory does not run out, as far as its first
    // screen line goes.
    const char* stop;
  } variants[] = {
      {FileCall::kTakeRights, 0, nullptr},
      {FileCall::kCommit, 2, "Disk full while replacing TOPTEN.ANS"},
      {FileCall::kSettle, 1, "Device I/O error flushing the directory after replacing TOPTEN.BBS"},
  };
  const std::set<std::string> board_files = {"KESTREL.CFG", "bbs", "TOPTEN.BBS", "TOPTEN.ANS"};
  int runs = 0;
  int stops = 0;
  int stops_after_replacing = 0;
  int left_beside = 0;
  int mixed_pairs = 0;
  std::string totals;
  for (const auto& variant : variants) {
    const bool second_commit_fails = variant.call == FileCall::kCommit;
    // Sets up a board, failing the variant's call.
    const auto set_up = [&](TestBoard& board) {
      WriteBoard(board);
      if (variant.nth > 0) {
        board.files().FailCall(variant.call, variant.nth,
                               variant.call == FileCall::kCommit
                                   ? "Disk full"
                                   : "Device I/O error flushing the directory");
      }
    };
    const int unfailed_code = variant.stop != nullptr ? 255 : 0;
    int64_t total = 0;
    {
      TestBoard board;
      set_up(board);
      FakeTerminal screen(/*smart=*/true);
      int code = 0;
      {
        ScopedAllocationFailure counting(0, ScopedAllocationFailure::Kind::kOnce);
        code = RunKestrel(&screen, &board.files(), &board.keyboard());
        total = counting.allocations();
      }
      ASSERT_EQ(code, unfailed_code);
      if (variant.stop != nullptr) {
        EXPECT_NE(screen.sent().find(variant.stop), std::string::npos);
      }
    }
    ASSERT_GT(total, 0);
    totals += (totals.empty() ? "" : ", ") + std::to_string(total);
    for (auto kind :
         {ScopedAllocationFailure::Kind::kOnce, ScopedAllocationFailure::Kind::kFromThenOn}) {
      for (bool smart : {false, true}) {
        for (int64_t nth = 1; nth <= total; ++nth, ++runs) {
          TestBoard board;
          set_up(board);
          FakeTerminal screen(smart);
          int code = 0;
          bool failed = false;
          {
            ScopedAllocationFailure failure(nth, kind);
            code = RunKestrel(&screen, &board.files(), &board.keyboard());
            failed = failure.failed();
          }
          const std::string shown = screen.sent() + std::string(screen.written_at_once());
          SCOPED_TRACE("failed call " + std::to_string(static_cast<int>(variant.call)) +
                       ", allocation " + std::to_string(nth) + ", kind " +
                       std::to_string(static_cast<int>(kind)) + ", smart " + std::to_string(smart) +
                       ", shown: " + shown);
          std::set<std::string> beside = board.EntriesButLock();
          for (const std::string& name : board_files) beside.erase(name);
          EXPECT_EQ(beside, std::set<std::string>{}) << "files left beside the pair";
          left_beside += static_cast<int>(beside.size());
          const bool replaced = board.Read("TOPTEN.BBS") != "old";
          if ((board.Read("TOPTEN.ANS") != "old") != replaced) ++mixed_pairs;
          EXPECT_EQ(board.Read("TOPTEN.ANS") != "old", replaced) << "a mixed pair";
          if (!failed) {  // only a nothrow allocation failed, and was done without
            EXPECT_EQ(code, unfailed_code);
            continue;
          }
          EXPECT_FALSE(second_commit_fails && replaced) << "the old pair not put back";
          if (code == 255) {
            ++stops;
            if (replaced) {
              ++stops_after_replacing;
              EXPECT_TRUE(
                  shown.find("Out of memory after replacing TOPTEN.BBS (the new bulletins "
                             "are in place)") != std::string::npos ||
                  (variant.stop != nullptr && shown.find(variant.stop) != std::string::npos));
            } else {
              EXPECT_TRUE(
                  shown.find("Out of memory while ") != std::string::npos ||
                  (variant.stop != nullptr && shown.find(variant.stop) != std::string::npos));
            }
          } else {
            ASSERT_EQ(code, 0);
            EXPECT_NE(shown.find("Out of memory while showing the final screen"),
                      std::string::npos);
            EXPECT_TRUE(replaced);
          }
          EXPECT_EQ(board.keyboard().key_waits(), smart && code == 255 ? 1 : 0);
        }
      }
    }
  }
  std::printf(
      "[ figures  ] %s allocations in a run (none failing, the second commit failing, the "
      "flush failing), each failed once and for good on both kinds of terminal: %d runs, %d "
      "error stops (%d after the new pair was in place), %d files left beside the pair, %d "
      "mixed pairs\n",
      totals.c_str(), runs, stops, stops_after_replacing, left_beside, mixed_pairs);
}

// A board of kProgressCallers callers, none of them the operator. Its
// polls for a stop come one for each line of KESTREL.CFG, each record read
// and each record scored, then one for each sort pass and each row written.
constexpr int kProgressCallers = 40;
constexpr int kFirstSortPoll = 7 + 2 * kProgressCallers + 1;
constexpr int kFirstRowPoll = kFirstSortPoll + kProgressCallers;

void WriteProgressBoard(TestBoard& board) {
  std::string records;
  for (int i = 0; i < kProgressCallers; ++i) {
    records += Record("Caller " + std::to_string(i), static_cast<char>(i % 7 + 1));
  }
  board.Write("KESTREL.CFG", kConfiguration);
  board.Write("bbs/MWORK/USERS.DAT", records);
  board.Write("TOPTEN.BBS", "old");
  board.Write("TOPTEN.ANS", "old");
}

// A model with the progress lines of the first passes and rows of that
// board drawn one by one, each at once.
class DrawnEagerly {
 public:
  DrawnEagerly(int passes, int rows) : console_(&terminal_) {
    for (int pass = 1; pass <= passes; ++pass) {
      DrawProgressLine(console_, {5, "Sorting Record", pass, kProgressCallers, kProgressCallers});
    }
    for (int row = 1; row <= rows; ++row) {
      DrawProgressLine(console_, {6, "Writing", row, kProgressCallers, 10});
    }
  }
  Console& console() { return console_; }

 private:
  FakeTerminal terminal_{/*smart=*/false};
  Console console_;
};

// The lines of a plain terminal's final screen.
std::vector<std::string> ScreenLines(const std::string& sent) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < sent.size();) {
    const size_t end = sent.find('\n', at);
    lines.push_back(sent.substr(at, end - at));
    at = end == std::string::npos ? sent.size() : end + 1;
  }
  return lines;
}

// Line row (from 1) of lines, empty when there are fewer.
std::string LineOf(const std::vector<std::string>& lines, int row) {
  return lines.size() >= static_cast<size_t>(row) ? lines[static_cast<size_t>(row - 1)] : "";
}

// Whether the screen a run left shows a progress row as the eager model
// does: on a smart terminal every written cell in its colours, on a plain
// one the row's text.
testing::AssertionResult ShowsProgressRow(const FakeTerminal& screen, Console& wanted, int row) {
  if (!screen.IsSmart()) {
    const std::vector<std::string> shown = ScreenLines(screen.sent());
    const std::string wanted_row = [&wanted, row] {
      FakeTerminal text(false);
      Console copy(&text);
      for (int column = 1; column <= wanted.columns(); ++column) {
        const Cell& cell = wanted.At(row, column);
        copy.SetColours(cell.foreground, cell.background);
        copy.MoveCursor(row, column);
        copy.Print(std::string(1, static_cast<char>(cell.byte)), false);
      }
      copy.Finish();
      return LineOf(ScreenLines(text.sent()), row);
    }();
    const std::string shown_row = LineOf(shown, row);
    if (shown_row == wanted_row) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "row " << row << " is \"" << shown_row << "\", wanted \"" << wanted_row << "\"";
  }
  ReplayTerminal replay(screen.Rows(), screen.Columns(), Cell{}, Cell{});
  replay.Feed(screen.sent());
  for (int column = 1; column <= wanted.columns(); ++column) {
    const Cell& cell = wanted.At(row, column);
    const Cell& shown = replay.At(row, column);
    if (shown.byte != cell.byte || (cell.byte != ' ' && (shown.foreground != cell.foreground ||
                                                         shown.background != cell.background))) {
      return testing::AssertionFailure()
             << "cell " << row << "," << column << " shows " << int{shown.byte} << " in "
             << int{shown.foreground} << " on " << int{shown.background} << ", wanted "
             << int{cell.byte} << " in " << int{cell.foreground} << " on " << int{cell.background};
    }
  }
  return testing::AssertionSuccess();
}

// A break or a termination signal at a chosen pass of the sort or row of
// the writing: the screen the run leaves shows the progress lines exactly
// as drawing every pass up to there does, on both kinds of terminal.
TEST(RunKestrelTest, StopsAtChosenPassesShowTheProgressOfThePassesDone) {
  const int polls[] = {kFirstSortPoll,      kFirstSortPoll + 1,  kFirstSortPoll + 2,
                       kFirstSortPoll + 9,  kFirstSortPoll + 10, kFirstSortPoll + 11,
                       kFirstSortPoll + 33, kFirstRowPoll - 1,   kFirstRowPoll,
                       kFirstRowPoll + 1,   kFirstRowPoll + 9,   kFirstRowPoll + 10};
  for (int poll : polls) {
    for (bool by_signal : {false, true}) {
      for (bool smart : {false, true}) {
        SCOPED_TRACE("poll " + std::to_string(poll) + (by_signal ? ", SIGTERM" : ", break") +
                     (smart ? ", smart" : ", plain"));
        TestBoard board;
        WriteProgressBoard(board);
        FakeTerminal screen(smart);
        if (by_signal) {
          board.keyboard().SignalAtPoll(poll, SIGTERM);
        } else {
          board.keyboard().BreakAtPoll(poll);
        }
        EXPECT_EQ(RunKestrel(&screen, &board.files(), &board.keyboard()),
                  by_signal ? 128 + SIGTERM : 0);
        const int passes = std::clamp(poll - kFirstSortPoll, 0, kProgressCallers);
        const int rows = std::clamp(poll - kFirstRowPoll, 0, 10);
        DrawnEagerly wanted(passes, rows);
        EXPECT_TRUE(ShowsProgressRow(screen, wanted.console(), 5));
        // Row 6 holds the break's message while the sort runs.
        if (rows > 0 || by_signal) {
          EXPECT_TRUE(ShowsProgressRow(screen, wanted.console(), 6));
        }
      }
    }
  }
}

// Memory running out once anywhere after the last sort pass and before
// the first row is written (the reorder of the columns): the error stop's
// screen still shows the sort's last line.
TEST(RunKestrelTest, MemoryRunningOutAfterTheSortKeepsItsLastLine) {
  int64_t total = 0;
  {
    TestBoard board;
    WriteProgressBoard(board);
    ScopedAllocationFailure counting(0, ScopedAllocationFailure::Kind::kOnce);
    ASSERT_EQ(RunKestrel(&board.terminal(), &board.files(), &board.keyboard()), 0);
    total = counting.allocations();
  }
  DrawnEagerly wanted(kProgressCallers, 0);
  int after_the_sort = 0;
  for (int64_t nth = 1; nth <= total; ++nth) {
    for (bool smart : {false, true}) {
      TestBoard board;
      WriteProgressBoard(board);
      FakeTerminal screen(smart);
      int code = 0;
      {
        ScopedAllocationFailure failure(nth, ScopedAllocationFailure::Kind::kOnce);
        code = RunKestrel(&screen, &board.files(), &board.keyboard());
      }
      const int polls = board.keyboard().break_polls();
      if (code != 255 || polls != kFirstRowPoll - 1) continue;
      SCOPED_TRACE("allocation " + std::to_string(nth) + (smart ? ", smart" : ", plain"));
      ASSERT_NE(screen.sent().find("Out of memory while writing the bulletins"), std::string::npos);
      EXPECT_TRUE(ShowsProgressRow(screen, wanted.console(), 5));
      ++after_the_sort;
    }
  }
  EXPECT_GE(after_the_sort, 10);  // the five columns' reorders, on both terminals
}

// A terminal that reports an absurd size gets a screen of at most 1000 x
// 1000, and the run completes.
TEST(RunKestrelTest, AHugeTerminalCompletesTheRun) {
  for (bool smart : {false, true}) {
    TestBoard board;
    WriteBoard(board);
    FakeTerminal screen(smart, 65535, 65535);
    EXPECT_EQ(RunKestrel(&screen, &board.files(), &board.keyboard()), 0);
    EXPECT_NE(screen.sent().find(kBanner.substr(0, kBanner.size() - 1)), std::string::npos);
    EXPECT_NE(board.Read("TOPTEN.BBS").find("Bob"), std::string::npos);
    // No cursor position (ESC [ row ; column H) names a row or column past
    // the 1000th.
    const std::string& sent = screen.sent();
    for (size_t at = sent.find("\x1b["); at != std::string::npos; at = sent.find("\x1b[", at + 1)) {
      size_t end = at + 2;
      while (end < sent.size() &&
             (std::isdigit(static_cast<unsigned char>(sent[end])) || sent[end] == ';')) {
        ++end;
      }
      if (end == sent.size() || sent[end] != 'H') continue;
      const std::string parameters = sent.substr(at + 2, end - at - 2);
      const size_t semicolon = parameters.find(';');
      for (const std::string& number :
           {parameters.substr(0, semicolon),
            semicolon == std::string::npos ? "" : parameters.substr(semicolon + 1)}) {
        if (!number.empty()) {
          EXPECT_LE(std::stoi(number), 1000) << parameters;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrel
