#include "console/progress_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "common/dos_colour.h"
#include "console/console.h"
#include "console/run_context.h"
#include "testing/fake_frame_clock.h"
#include "testing/fake_terminal.h"
#include "testing/replay_terminal.h"
#include "testing/test_board.h"

namespace kestrel {
namespace {

const std::string kCell(1, static_cast<char>(176));

std::string Cells(int n) {
  std::string cells;
  for (int i = 0; i < n; ++i) cells += kCell;
  return cells;
}

TEST(ProgressLineTest, PercentageTextFollowsTheSingleRule) {
  struct {
    int current;
    int16_t total;
    const char* text;
  } cases[] = {
      {1, 3, " 33.33333"}, {2, 3, " 66.66666"}, {5, 6, " 83.33334"},         {1, 8, " 12.5"},
      {3, 3, " 100"},      {1, 200, " .5"},     {1, 1500, " 6.666667E-02"},  {1, 7, " 14.28571"},
      {1, 25, " 4"},       {10, 25, " 40"},     {1, 32767, " 3.051851E-03"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PercentageText(c.current, c.total), c.text) << c.current << "/" << c.total;
}

TEST(ProgressLineTest, BarLengthIsTheExactWholePart) {
  EXPECT_EQ(BarLength(3, 6), 10);
  EXPECT_EQ(BarLength(1, 3), 6);
  EXPECT_EQ(BarLength(1, 7), 2);
  for (int total = 1; total <= 400; ++total) {
    for (int current = 1; current <= total; ++current) {
      ASSERT_EQ(BarLength(current, static_cast<int16_t>(total)), 20 * current / total)
          << current << "/" << total;
    }
  }
}

// The spans a draw writes, as the held draws are chosen by: checked
// against the row a draw leaves on a screen of blanks.
TEST(ProgressLineTest, EndColumnsAreWhereTheDrawEnds) {
  const struct {
    const char* label;
    int current;
    int16_t total;
  } cases[] = {{"Sorting Record", 1, 1},     {"Sorting Record", 9, 10}, {"Sorting Record", 10, 10},
               {"Sorting Record", 1, 32767}, {"Writing", 10, 32767},    {"", 1, 3},
               {"Writing", 1, 1500},         {"Writing", 99, 100}};
  for (const auto& c : cases) {
    TestBoard board;
    board.StartRun();
    Console& console = board.console();
    DrawProgressLine(console, ProgressDraw{5, c.label, c.current, c.total, c.total});
    const std::string row = console.RowText(5);
    const std::string counts = std::string(c.label) + " " + std::to_string(c.current) + " out of " +
                               std::to_string(c.total) + " ";
    EXPECT_EQ(CountsEndColumn(std::string_view(c.label).size(), c.current, c.total),
              static_cast<int>(counts.size()))
        << row;
    EXPECT_EQ(PercentageEndColumn(c.current, c.total), static_cast<int>(row.size())) << row;
    EXPECT_EQ(row.back(), '%');
  }
}

// A percentage past the current LastCurrentReachingBeyond gives ends no
// further than the column: every percentage of at least 0.1 is plain, so
// the first current at 0.1 for each total stands for all above it; small
// totals are checked whole.
TEST(ProgressLineTest, NoLaterPercentageReachesBeyondTheColumnFound) {
  for (int total = 1; total <= 32767; ++total) {
    const auto text_total = static_cast<int16_t>(total);
    for (int column : {53, 59, 60, 61, 66, 67}) {
      const int found = LastCurrentReachingBeyond(column, total + 1, text_total);
      ASSERT_GE(found, 0);
      ASSERT_LE(found, total);
      const int last_checked = total <= 1200 ? total : std::min(total, found + 1);
      for (int current = found + 1; current <= last_checked; ++current) {
        ASSERT_LE(PercentageEndColumn(current, text_total), column)
            << current << "/" << total << ", column " << column << " found " << found;
      }
    }
    ASSERT_EQ(LastCurrentReachingBeyond(kFurthestPercentageEnd, total + 1, text_total), 0);
    ASSERT_EQ(LastCurrentReachingBeyond(59, total + 1, text_total), total);
  }
  // Below 0.1, exponent forms reach further than any plain percentage.
  EXPECT_EQ(PercentageText(32, 32767), " 9.765923E-02");
  EXPECT_EQ(LastCurrentReachingBeyond(60, 32768, 32767), 32);
}

TEST(ProgressLineTest, DrawsLabelCountsBarAndPercentageInTheirColours) {
  TestBoard board;
  board.StartRun();
  ShowProgressLine(6, "Writing", 1, 25, 10);
  Console& console = board.console();
  EXPECT_EQ(console.RowText(6), "Writing 1 out of 25" + std::string(10, ' ') + Cells(20) + "  4%");
  const struct {
    int column;
    DosColour foreground;
  } colours[] = {{1, kBlue},       {7, kBlue},       {8, kCyan},       {10, kCyan},
                 {11, kBlue},      {16, kBlue},      {17, kCyan},      {20, kCyan},
                 {30, kBlue},      {31, kBlue},      {32, kLightGrey}, {49, kLightGrey},
                 {50, kLightGrey}, {52, kLightGrey}, {53, kLightGrey}};
  for (const auto& c : colours) {
    EXPECT_EQ(console.At(6, c.column).foreground, c.foreground) << c.column;
    EXPECT_EQ(console.At(6, c.column).background, kBlack) << c.column;
  }
  EXPECT_EQ(console.cursor_row(), 7);
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_EQ(console.foreground(), kLightGrey);
  EXPECT_EQ(console.background(), kBlack);
}

TEST(ProgressLineTest, BarCoversALongLabelPart) {
  TestBoard board;
  board.StartRun();
  ShowProgressLine(5, "Sorting Record", 1000, 1000, 1000);
  EXPECT_EQ(board.console().RowText(5), "Sorting Record 1000 out of 10" + Cells(20) + "  100%");
}

TEST(ProgressLineTest, ShorterPercentageLeavesTheEarlierTail) {
  TestBoard board;
  board.StartRun();
  ShowProgressLine(5, "Sorting Record", 2, 3, 3);
  EXPECT_EQ(board.console().RowText(5).substr(50), " 66.66666%");
  ShowProgressLine(5, "Sorting Record", 3, 3, 3);
  EXPECT_EQ(board.console().RowText(5),
            "Sorting Record 3 out of 3" + std::string(4, ' ') + Cells(20) + "  100%6666%");
}

// On a smart terminal the line is seen while the work goes on: a draw
// sends the frame that is due, with no flush of the stage's own, and a
// draw before one is due sends nothing.
TEST(ProgressLineTest, ReachesASmartTerminalAsFramesFallDue) {
  FakeFrameClock clock;
  FakeTerminal terminal(/*smart=*/true);
  Console console(&terminal, &clock);
  ScopedRunContext context({&console, nullptr, nullptr});
  ReplayTerminal screen(kDosRows, kDosColumns, Cell{}, Cell{});
  size_t fed = 0;
  // The row the terminal shows, trailing blanks removed.
  auto shown_row = [&](int row) {
    screen.Feed(std::string_view(terminal.sent()).substr(fed));
    fed = terminal.sent().size();
    std::string text;
    for (int column = 1; column <= kDosColumns; ++column) text += screen.At(row, column).byte;
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  const struct {
    int advance;  // milliseconds before the draw
    int pass;
    int shown;  // the pass the terminal shows after it
  } steps[] = {{Console::kFrameMilliseconds, 1, 1},
               {1, 2, 1},
               {Console::kFrameMilliseconds, 3, 3},
               {Console::kFrameMilliseconds, 7, 7}};
  for (const auto& step : steps) {
    clock.Advance(step.advance);
    ShowProgressLine(5, "Sorting Record", step.pass, 7, 7);
    const std::string label = "Sorting Record " + std::to_string(step.shown) + " out of 7 ";
    EXPECT_EQ(shown_row(5).substr(0, label.size()), label) << "pass " << step.pass;
  }
  EXPECT_EQ(terminal.flushes(), 3);
  EXPECT_EQ(screen.faults(), "");
}

}  // namespace
}  // namespace kestrel
