// WriteBulletins over the Windows file system with its Win32 calls failed
// in turn: the pair never parts and the old one is never lost.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bulletin/bulletin_writer.h"
#include "input/settings.h"
#include "input/user_table.h"
#include "platform/windows/windows_replacement.h"
#include "testing/stop_text.h"
#include "testing/test_board.h"
#include "testing/windows/faulty_windows_calls.h"

namespace kestrel {
namespace {

const std::string kOldPlain = "old plain bulletin\r\n";
const std::string kOldColour = "old colour bulletin\r\n";

// A board with n callers whose Points are already computed, and the old
// pair when old_pair is set.
void SetUpBoard(TestBoard& board, int n, bool old_pair) {
  if (old_pair) {
    board.Write("TOPTEN.BBS", kOldPlain);
    board.Write("TOPTEN.ANS", kOldColour);
  }
  board.StartRun();
  Settings.BulletinName = "TOPTEN";
  UserTable.Create(static_cast<int16_t>(n));
  for (int row = 1; row <= n; ++row) {
    UserTable.Name[row] = "Caller " + std::to_string(row) + '\0';
    UserTable.Points[row] = (row * 37) % 11;
  }
}

struct Outcome {
  std::string stop;
  std::map<std::string, std::string> files;
};

Outcome RunWithFailures(bool old_pair, const std::vector<std::pair<int, DWORD>>& failures,
                        bool links) {
  FaultyWindowsCalls calls;
  for (const auto& [nth, error] : failures) calls.FailCall(nth, error);
  if (!links) calls.FailEvery("HardLink", ERROR_NOT_SUPPORTED);
  TestBoard board(&calls);
  SetUpBoard(board, 12, old_pair);
  Outcome outcome{ErrorStopText(WriteBulletins), {}};
  for (const std::string& name : board.EntriesButLock()) outcome.files[name] = board.Read(name);
  return outcome;
}

// Every Win32 call of the replacement failed alone, and every two of them
// together, with and without hard links, over an old pair and over none.
TEST(WriteBulletinsWindowsTest, FailedCallsNeverPartThePairOrLoseTheOldOne) {
  std::map<std::string, int> figures;
  for (bool links : {true, false}) {
    for (bool old_pair : {true, false}) {
      const Outcome clean = RunWithFailures(old_pair, {}, links);
      ASSERT_EQ(clean.stop, "<no stop>");
      ASSERT_EQ(clean.files.size(), 2u);  // no temporary or backup left
      const std::string new_plain = clean.files.at("TOPTEN.BBS");
      const std::string new_colour = clean.files.at("TOPTEN.ANS");
      FaultyWindowsCalls counter;
      if (!links) counter.FailEvery("HardLink", ERROR_NOT_SUPPORTED);
      {
        TestBoard board(&counter);
        SetUpBoard(board, 12, old_pair);
        WriteBulletins();
      }
      const int calls = static_cast<int>(counter.calls().size());
      ASSERT_GT(calls, 10);
      std::vector<std::vector<std::pair<int, DWORD>>> cases;
      for (int i = 1; i <= calls; ++i) {
        cases.push_back({{i, ERROR_WRITE_FAULT}});
        cases.push_back({{i, ERROR_DISK_FULL}});
        for (int j = i + 1; j <= calls; ++j) {
          cases.push_back({{i, ERROR_WRITE_FAULT}, {j, ERROR_WRITE_FAULT}});
        }
      }
      for (const auto& failures : cases) {
        std::string trace;
        for (const auto& [nth, error] : failures) {
          trace += counter.calls()[nth - 1] + "#" + std::to_string(nth) + "=" +
                   std::to_string(error) + " ";
        }
        SCOPED_TRACE(trace + (links ? "links" : "no links") + (old_pair ? " old" : " new"));
        Outcome outcome = RunWithFailures(old_pair, failures, links);
        std::string kept;
        for (const auto& [name, bytes] : outcome.files) {
          if (name.find(".kestrel-kept") != std::string::npos) kept += bytes;
        }
        auto file = [&](const std::string& name) {
          auto found = outcome.files.find(name);
          return found == outcome.files.end() ? std::string("<missing>") : found->second;
        };
        const std::string plain = file("TOPTEN.BBS"), colour = file("TOPTEN.ANS");
        const bool is_new = plain == new_plain && colour == new_colour;
        const bool is_old = old_pair ? plain == kOldPlain && colour == kOldColour
                                     : plain == "<missing>" && colour == "<missing>";
        const bool kept_old = old_pair && plain == new_plain && colour == kOldColour &&
                              kept == kOldPlain &&
                              outcome.stop.find("kestrel-kept") != std::string::npos;
        EXPECT_TRUE(is_new || is_old || kept_old) << outcome.stop;
        // A failure the run reports leaves no bulletin it did not report.
        if (outcome.stop == "<no stop>") {
          EXPECT_TRUE(is_new);
        }
        if (is_new && outcome.stop == "<no stop>") ++figures["new pair, complete run"];
        if (is_new && outcome.stop != "<no stop>") ++figures["new pair, error stop"];
        if (is_old) ++figures["old pair kept"];
        if (kept_old) ++figures["old .BBS kept visibly"];
      }
    }
  }
  for (const auto& [what, count] : figures) {
    std::printf("[ figures  ] %s: %d\n", what.c_str(), count);
  }
}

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
    SetUpBoard(board, 3, /*old_pair=*/true);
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
