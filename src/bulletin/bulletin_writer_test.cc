#include "bulletin/bulletin_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/stop.h"
#include "input/settings.h"
#include "input/user_table.h"
#include "testing/stop_text.h"
#include "testing/test_board.h"
#include "testing/topten_board.h"
#include "this_os.h"

namespace kestrel {
namespace {

using namespace std::string_literals;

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
    SetUpToptenBoard(board, n);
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
    EXPECT_EQ(board.Entries(),
              (std::set<std::string>{".TOPTEN.kestrel-lock", "TOPTEN.ANS", "TOPTEN.BBS"}));
  }
}

TEST(WriteBulletinsTest, RanksAndShowsWritingProgress) {
  TestBoard board;
  SetUpToptenBoard(board, 25);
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
  SetUpToptenBoard(board, 0);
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
      SetUpToptenBoard(board, 12);
      WriteBulletins();
      calls = board.files().CallCount(call);
    }
    ASSERT_GT(calls, 0);
    for (int nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(std::to_string(static_cast<int>(call)) + " #" + std::to_string(nth));
      TestBoard board;
      SetUpToptenBoard(board, 12);
      board.files().FailCall(call, nth, "Disk full");
      const std::set<std::string> stops = {
          "Disk full while creating TOPTEN.BBS",  "Disk full while creating TOPTEN.ANS",
          "Disk full while writing TOPTEN.BBS",   "Disk full while writing TOPTEN.ANS",
          "Disk full while replacing TOPTEN.BBS", "Disk full while replacing TOPTEN.ANS"};
      const std::string stop = ErrorStopText(WriteBulletins);
      EXPECT_EQ(stops.count(stop), 1u) << stop;
      EXPECT_EQ(board.Read("TOPTEN.BBS"), kOldPlain);
      EXPECT_EQ(board.Read("TOPTEN.ANS"), kOldColour);
      EXPECT_EQ(board.EntriesButLock(), (std::set<std::string>{"TOPTEN.ANS", "TOPTEN.BBS"}));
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
    SetUpToptenBoard(board, 12);
    board.keyboard().BreakAtPoll(nth);
    EXPECT_THROW(WriteBulletins(), BreakStop) << nth;
    EXPECT_EQ(board.Read("TOPTEN.BBS"), kOldPlain);
    EXPECT_EQ(board.Read("TOPTEN.ANS"), kOldColour);
    EXPECT_EQ(board.EntriesButLock(), (std::set<std::string>{"TOPTEN.ANS", "TOPTEN.BBS"}));
  }
  TestBoard board;
  SetUpToptenBoard(board, 12);
  board.keyboard().BreakAtPoll(polls + 1);
  WriteBulletins();
  EXPECT_NE(board.Read("TOPTEN.BBS"), kOldPlain);
}

TEST(WriteBulletinsTest, MissingDirectoryIsAnErrorStop) {
  TestBoard board;
  SetUpToptenBoard(board, 2);
  Settings.BulletinName = "nowhere\\TOPTEN";
  EXPECT_EQ(ErrorStopText(WriteBulletins), "Path not found while creating nowhere\\TOPTEN.BBS");
}

TEST(WriteBulletinsTest, ControlBytesOfANameReachNoBulletin) {
  TestBoard board;
  SetUpToptenBoard(board, 1);
  UserTable.Name[1] = "\x1b[2J\x01"s + "Bob\x0c\x1f\x7f\x80\xff~ " + '\0';
  WriteBulletins();
  const std::string row = "?[2J?Bob???\x80\xff~  ";
  EXPECT_EQ(Lines(board.Read("TOPTEN.BBS"))[6].substr(0, row.size()), row);
  EXPECT_EQ(Lines(board.Read("TOPTEN.ANS"))[6].substr(0, 5 + row.size()), "\x1b[31m" + row);
}

TEST(WriteBulletinsTest, FailedSecondCommitOnANewBoardLeavesNoLoneBulletin) {
  TestBoard board;
  board.StartRun();
  Settings.BulletinName = "TOPTEN";
  UserTable.Create(2);
  board.files().FailCall(FileCall::kCommit, 2, "Disk full");
  EXPECT_EQ(ErrorStopText(WriteBulletins), "Disk full while replacing TOPTEN.ANS");
  EXPECT_EQ(board.Entries(), std::set<std::string>{".TOPTEN.kestrel-lock"});
}

TEST(WriteBulletinsTest, OldFileThatCannotBePutBackIsNamedInTheStop) {
  TestBoard board;
  SetUpToptenBoard(board, 3);
  board.files().FailCall(FileCall::kCommit, 2, "Disk full");
  board.files().FailCall(FileCall::kRevert, 1, "Device I/O error");
  EXPECT_EQ(ErrorStopText(WriteBulletins),
            "Disk full while replacing TOPTEN.ANS; Device I/O error; the new bulletins are in "
            "place");
  board.files().FailCall(FileCall::kSettle, 1, "Device I/O error flushing the directory");
  EXPECT_EQ(ErrorStopText(WriteBulletins),
            "Device I/O error flushing the directory after replacing TOPTEN.BBS (the new "
            "bulletins are in place)");
  EXPECT_NE(board.Read("TOPTEN.BBS"), kOldPlain);
  EXPECT_NE(board.Read("TOPTEN.ANS"), kOldColour);
}

// The file calls of this build's OS failed in turn, judged alike on every
// OS (see this_os.h for the table of each).
template <typename Table>
class WriteBulletinsFaultTest : public testing::Test {
 protected:
  using Calls = typename Table::Calls;
  using Error = typename Table::Error;

  // The calls a run fails: some by number from 1, each with its error, and
  // when every_call_from is set, every call from that one on.
  struct Failures {
    std::vector<std::pair<int, Error>> calls;
    int every_call_from = 0;
  };

  // What a board holds after a run: its stop and every file but the lock.
  struct Outcome {
    std::string stop;
    std::map<std::string, std::string> files;
    int bad_closes;
  };

  // An old .BBS of many lines, so that a copy of it spans several blocks.
  static const std::string& LargeOldPlain() {
    static const std::string bytes = [] {
      std::string lines;
      for (int line = 1; lines.size() < 20'000; ++line) {
        lines += "old plain bulletin, line " + std::to_string(line) + "\r\n";
      }
      return lines;
    }();
    return bytes;
  }

  // One run over calls, over the old pair (the large .BBS) or over none.
  static Outcome Run(Calls& calls, bool old_pair) {
    TestBoard board(&calls);
    SetUpToptenBoard(board, 12, old_pair);
    if (old_pair) board.Write("TOPTEN.BBS", LargeOldPlain());
    Outcome outcome{ErrorStopText(WriteBulletins), {}, 0};
    for (const std::string& name : board.EntriesButLock()) outcome.files[name] = board.Read(name);
    outcome.bad_closes = calls.bad_closes();
    return outcome;
  }

  static Outcome RunWithFailures(bool old_pair, const Failures& failures, bool links) {
    Calls calls;
    for (const auto& [nth, error] : failures.calls) calls.FailCall(nth, error);
    if (failures.every_call_from > 0) calls.FailFromCall(failures.every_call_from, Table::kFailure);
    if (!links) Table::FailLinks(calls);
    return Run(calls, old_pair);
  }
};

using FaultTables = testing::Types<OsFaultTable>;
TYPED_TEST_SUITE(WriteBulletinsFaultTest, FaultTables);

// Every file call of the replacement failed alone, every two of them
// together, and every call from each one on, with and without hard links,
// over an old pair and over none: the board then holds the old pair, the
// new pair, or the new .BBS beside the old .ANS with the old .BBS kept
// where the stop says (over no old pair, the new .BBS alone, said so).
TYPED_TEST(WriteBulletinsFaultTest, FailedCallsNeverPartThePairOrLoseTheOldOne) {
  using Table = TypeParam;
  using Failures = typename TestFixture::Failures;
  const std::string& old_plain = TestFixture::LargeOldPlain();
  std::map<std::string, int> figures;
  for (bool links : {true, false}) {
    for (bool old_pair : {true, false}) {
      SCOPED_TRACE(std::string(links ? "links" : "no links") + (old_pair ? ", old" : ", new"));
      typename Table::Calls counter;
      if (!links) Table::FailLinks(counter);
      const auto clean = TestFixture::Run(counter, old_pair);
      ASSERT_EQ(clean.stop, "<no stop>");
      ASSERT_EQ(clean.files.size(), 2u);  // no temporary or backup left
      ASSERT_EQ(clean.bad_closes, 0);
      const std::string new_plain = clean.files.at("TOPTEN.BBS");
      const std::string new_colour = clean.files.at("TOPTEN.ANS");
      const int calls = static_cast<int>(counter.calls().size());
      ASSERT_GT(calls, 10);
      std::vector<Failures> cases;
      for (int i = 1; i <= calls; ++i) {
        cases.push_back({{{i, Table::kFailure}}});
        cases.push_back({{{i, Table::kOtherFailure}}});
        for (int j = i + 1; j <= calls; ++j) {
          cases.push_back({{{i, Table::kFailure}, {j, Table::kFailure}}});
        }
        cases.push_back({{}, i});
      }
      for (const Failures& failures : cases) {
        std::string trace;
        for (const auto& [nth, error] : failures.calls) {
          trace += counter.calls()[nth - 1] + "#" + std::to_string(nth) + "=" +
                   std::to_string(error) + " ";
        }
        if (failures.every_call_from > 0) {
          trace += "every call from " + counter.calls()[failures.every_call_from - 1] + "#" +
                   std::to_string(failures.every_call_from);
        }
        SCOPED_TRACE(trace);
        const auto outcome = TestFixture::RunWithFailures(old_pair, failures, links);
        EXPECT_EQ(outcome.bad_closes, 0);
        auto file = [&](const std::string& name) {
          auto found = outcome.files.find(name);
          return found == outcome.files.end() ? std::string("<missing>") : found->second;
        };
        const std::string plain = file("TOPTEN.BBS"), colour = file("TOPTEN.ANS");
        // Besides the pair, a failed run leaves visible only a kept copy of
        // the old .BBS, named in the stop; hidden leftovers go in the next run.
        for (const auto& [name, bytes] : outcome.files) {
          if (name == "TOPTEN.BBS" || name == "TOPTEN.ANS" || name[0] == '.') continue;
          EXPECT_NE(name.find(".kestrel-kept"), std::string::npos) << name;
          EXPECT_NE(outcome.stop.find(name), std::string::npos) << name;
          EXPECT_EQ(bytes, old_plain) << name;
        }
        // A stop that says where the old .BBS is kept names a file that
        // holds it, under a visible name or (until the next run) a hidden one.
        bool kept = false;
        if (const size_t told = outcome.stop.find(" is kept as "); told != std::string::npos) {
          const size_t from = told + std::string(" is kept as ").size();
          const std::string name =
              outcome.stop.substr(from, outcome.stop.find_first_of(" ;", from) - from);
          EXPECT_EQ(file(name), old_plain) << name;
          kept = file(name) == old_plain;
        }
        const bool is_new = plain == new_plain && colour == new_colour;
        const bool is_old = old_pair ? plain == old_plain && colour == kOldColour
                                     : plain == "<missing>" && colour == "<missing>";
        const bool kept_old = old_pair && plain == new_plain && colour == kOldColour && kept;
        // Over no old pair, the one thing that can part the pair: a new
        // .BBS that the stop says could not be removed.
        const bool lone_new =
            !old_pair && plain == new_plain && colour == "<missing>" &&
            outcome.stop.find("the new TOPTEN.BBS could not be removed") != std::string::npos;
        EXPECT_TRUE(is_new || is_old || kept_old || lone_new) << outcome.stop;
        // A run that does not stop has written the new pair.
        if (outcome.stop == "<no stop>") {
          EXPECT_TRUE(is_new);
        }
        // A call that is made again after its failure fails no run.
        if (failures.calls.size() == 1 && failures.calls[0].second == Table::kOtherFailure &&
            Table::kOtherFailureIsRetried) {
          EXPECT_EQ(outcome.stop, "<no stop>");
        }
        if (is_new && outcome.stop == "<no stop>") ++figures["new pair, complete run"];
        if (is_new && outcome.stop != "<no stop>") ++figures["new pair, error stop"];
        if (is_old) ++figures["old pair kept"];
        if (kept_old) ++figures["new .BBS, old .ANS, old .BBS kept where the stop says"];
        if (lone_new) ++figures["new .BBS alone, said in the stop"];
      }
    }
  }
  for (const auto& [what, count] : figures) {
    std::printf("[ figures  ] %s: %d\n", what.c_str(), count);
  }
}

}  // namespace
}  // namespace kestrel
