#include "console/held_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_colour.h"
#include "console/console.h"
#include "console/progress_line.h"
#include "console/run_context.h"
#include "testing/failing_allocation.h"
#include "testing/fake_frame_clock.h"
#include "testing/fake_terminal.h"

namespace kestrel {
namespace {

// How the terminals of a comparison are: plain ones see only the final
// screen; smart ones get progress frames at passes the clock makes due.
enum class Terminals { kPlain, kSmart };

// Two consoles on like terminals given the same steps: the eager one has
// every progress state drawn at once, as each pass always drew it; the
// held one is the run's console, drawn on through ShowProgressLine.
class EagerAndHeld {
 public:
  EagerAndHeld(int rows, int columns, Terminals terminals)
      : smart_(terminals == Terminals::kSmart),
        eager_terminal_(smart_, rows, columns),
        held_terminal_(smart_, rows, columns),
        eager_(&eager_terminal_, &clock_),
        held_(&held_terminal_, &clock_),
        context_(RunContext{&held_, nullptr, nullptr}) {}

  // One pass's draw on both; on smart terminals the clock moves on by
  // 0 to 12 ms first, so frames fall due at irregular passes.
  void Draw(int row, std::string_view label, int current, int text_total, int bar_total) {
    if (smart_) clock_.Advance(static_cast<int64_t>(random_() % 13));
    const ProgressDraw draw{row, label, current, static_cast<int16_t>(text_total),
                            static_cast<int16_t>(bar_total)};
    DrawProgressLine(eager_, draw);
    eager_.FlushProgress();
    ShowProgressLine(row, label, current, draw.text_total, draw.bar_total);
  }
  // The draws of currents first to last (downwards when last < first).
  void Passes(int row, std::string_view label, int first, int last, int text_total, int bar_total) {
    const int step = last >= first ? 1 : -1;
    for (int current = first; current != last + step; current += step) {
      Draw(row, label, current, text_total, bar_total);
    }
  }
  // Does op on both consoles.
  void Both(const std::function<void(Console&)>& op) {
    op(eager_);
    op(held_);
  }
  // Shows a line over row on both and keeps what it covered.
  void ShowOnRow(int row, std::string_view text) {
    eager_saved_ = eager_.ShowOnRow(row, text, kLightGrey, kBlack);
    held_saved_ = held_.ShowOnRow(row, text, kLightGrey, kBlack);
  }
  void RestoreRow() {
    eager_.RestoreRow(eager_saved_);
    held_.RestoreRow(held_saved_);
  }

  // Both models are the same in every cell and colour, cursor and current
  // colours, and both terminals were sent the same bytes.
  testing::AssertionResult Same() {
    for (int row = 1; row <= eager_.rows(); ++row) {
      for (int column = 1; column <= eager_.columns(); ++column) {
        const Cell& wanted = eager_.At(row, column);
        const Cell& held = held_.At(row, column);
        if (!(held == wanted)) {
          return testing::AssertionFailure()
                 << "cell " << row << "," << column << " is " << Shown(held) << ", wanted "
                 << Shown(wanted) << "; the row is " << held_.RowText(row) << ", wanted "
                 << eager_.RowText(row);
        }
      }
    }
    if (held_.cursor_row() != eager_.cursor_row() ||
        held_.cursor_column() != eager_.cursor_column()) {
      return testing::AssertionFailure()
             << "cursor at " << held_.cursor_row() << "," << held_.cursor_column() << ", wanted "
             << eager_.cursor_row() << "," << eager_.cursor_column();
    }
    if (held_.foreground() != eager_.foreground() || held_.background() != eager_.background()) {
      return testing::AssertionFailure()
             << "current colours " << Shown(Cell{' ', held_.foreground(), held_.background()})
             << ", wanted " << Shown(Cell{' ', eager_.foreground(), eager_.background()});
    }
    if (held_terminal_.sent() != eager_terminal_.sent() ||
        held_terminal_.flushes() != eager_terminal_.flushes()) {
      return testing::AssertionFailure()
             << "the terminals were sent different bytes (" << held_terminal_.sent().size()
             << " in " << held_terminal_.flushes() << " flushes, wanted "
             << eager_terminal_.sent().size() << " in " << eager_terminal_.flushes() << ")";
    }
    return testing::AssertionSuccess();
  }

  Console& held() { return held_; }

 private:
  // A cell's byte and colours as numbers.
  static std::string Shown(const Cell& cell) {
    return std::to_string(cell.byte) + " in " + std::to_string(cell.foreground) + " on " +
           std::to_string(cell.background);
  }

  bool smart_;
  std::minstd_rand random_{17};
  FakeFrameClock clock_;
  FakeTerminal eager_terminal_;
  FakeTerminal held_terminal_;
  Console eager_;
  Console held_;
  ScopedRunContext context_;
  Console::SavedRow eager_saved_;
  Console::SavedRow held_saved_;
};

const std::string kBar(20, static_cast<char>(176));

struct SequenceCase {
  const char* name;
  int rows;
  int columns;
  // Draws and other steps; looks at the models with EXPECT_TRUE(Same()).
  std::function<void(EagerAndHeld&)> steps;
  // The final text of row 5, when the case states it.
  std::string row_five;
};

// Each sequence is run on plain and on smart terminals: the held console
// must be the eager one at every look, every progress frame and the end.
TEST(HeldProgressTest, EverySeenStateIsTheStateOfDrawingEveryPass) {
  const SequenceCase cases[] = {
      {"the sort and the writing of the largest board", 25, 80,
       [](EagerAndHeld& both) {
         both.Passes(5, "Sorting Record", 1, 32767, 32767, 32767);
         EXPECT_TRUE(both.Same());
         both.Passes(6, "Writing", 1, 10, 32767, 10);
       },
       // The tails of 99.99695 and of 9.765923E-02 (pass 32) stay.
       "Sorting Record 32767 out of 3" + kBar + "  100%9695%-02%"},
      {"counts crossing digit boundaries, seen at each", 25, 80,
       [](EagerAndHeld& both) {
         const int looks[] = {9, 10, 11, 99, 100, 101, 999, 1000, 1001, 2000};
         int from = 1;
         for (int look : looks) {
           both.Passes(5, "Sorting Record", from, look, 2000, 2000);
           EXPECT_TRUE(both.Same()) << "at " << look;
           from = look + 1;
         }
       },
       ""},
      {"a total of 3: the percentage shortens at the end", 25, 80,
       [](EagerAndHeld& both) { both.Passes(5, "Sorting Record", 1, 3, 3, 3); },
       "Sorting Record 3 out of 3    " + kBar + "  100%6666%"},
      {"a total of 1", 25, 80,
       [](EagerAndHeld& both) { both.Passes(5, "Sorting Record", 1, 1, 1, 1); }, ""},
      {"totals whose percentages are short, long and exponent-form", 25, 80,
       [](EagerAndHeld& both) {
         for (int total : {2, 7, 8, 100, 1000, 1500, 8000, 10000, 12500, 20000}) {
           both.Passes(5, "Sorting Record", 1, total, total, total);
           EXPECT_TRUE(both.Same()) << total;
         }
       },
       ""},
      {"a run not starting at 1, the bar's total below the text's", 25, 80,
       [](EagerAndHeld& both) {
         both.Passes(6, "Writing", 3, 10, 1500, 10);
         both.Passes(6, "Writing", 4, 10, 32767, 10);
       },
       ""},
      {"rows 5 and 6 interleaved", 25, 80,
       [](EagerAndHeld& both) {
         for (int pass = 1; pass <= 1200; ++pass) {
           both.Draw(5, "Sorting Record", pass, 1200, 1200);
           if (pass <= 300) both.Draw(6, "Writing", pass, 1500, 300);
           if (pass == 250) {
             EXPECT_TRUE(both.Same());
           }
         }
       },
       ""},
      {"a shorter label over a longer one, alternating labels", 25, 80,
       [](EagerAndHeld& both) {
         both.Passes(5, "Sorting Record", 1, 50, 10000, 50);
         both.Passes(5, "Writing", 1, 10, 32767, 10);
         EXPECT_TRUE(both.Same());
         for (int pass = 1; pass <= 40; ++pass) {
           both.Draw(5, pass % 2 ? "Writing" : "Sorting Record", pass, 40, 40);
         }
       },
       ""},
      {"currents out of order, repeated and going down", 25, 80,
       [](EagerAndHeld& both) {
         for (int current : {7, 3, 3, 100, 1, 1, 2})
           both.Draw(5, "Sorting Record", current, 300, 300);
         both.Passes(5, "Sorting Record", 101, 200, 300, 300);
         both.Passes(5, "Sorting Record", 300, 1, 300, 300);
       },
       ""},
      {"more rows in turn than runs are kept", 25, 80,
       [](EagerAndHeld& both) {
         for (int pass = 1; pass <= 120; ++pass) both.Draw(1 + pass % 9, "Row", pass, 120, 120);
       },
       ""},
      {"prints, colours, moves and clears between draws", 25, 80,
       [](EagerAndHeld& both) {
         both.Passes(5, "Sorting Record", 1, 40, 1500, 1500);
         both.Both([](Console& c) {
           c.MoveCursor(10, 1);
           c.Print("a message elsewhere", true);
         });
         both.Passes(5, "Sorting Record", 41, 60, 1500, 1500);
         both.Both([](Console& c) { c.SetColours(kYellow, kBlue); });
         both.Passes(5, "Sorting Record", 61, 70, 1500, 1500);
         both.Both([](Console& c) {
           c.MoveCursor(5, 60);
           c.Print("over the line's tail", false);
         });
         EXPECT_TRUE(both.Same());
         both.Passes(5, "Sorting Record", 71, 1400, 1500, 1500);
         both.Both([](Console& c) { c.Print("after", true); });
         both.Passes(6, "Writing", 1, 5, 1500, 10);
         both.Both([](Console& c) { c.Flush(); });
         both.Passes(6, "Writing", 6, 10, 1500, 10);
         both.Both([](Console& c) {
           c.Clear();
           c.Print("cleared", true);
         });
         both.Passes(5, "Sorting Record", 1, 30, 30, 30);
       },
       ""},
      {"a line shown over the progress row while draws go on", 25, 80,
       [](EagerAndHeld& both) {
         both.Passes(6, "Writing", 1, 3, 32767, 10);
         both.ShowOnRow(6, "Waiting for another run of Kestrel to finish with TOPTEN.BBS");
         both.Passes(6, "Writing", 4, 6, 32767, 10);
         both.RestoreRow();
         both.Passes(6, "Writing", 7, 10, 32767, 10);
       },
       ""},
      {"narrow: the line wraps", 25, 40,
       [](EagerAndHeld& both) { both.Passes(5, "Sorting Record", 1, 1200, 1200, 1200); }, ""},
      {"the longest percentage reaches the edge", 25, 64,
       [](EagerAndHeld& both) { both.Passes(5, "Sorting Record", 1, 1500, 1500, 1500); }, ""},
      {"the longest percentage ends just before the edge", 25, 65,
       [](EagerAndHeld& both) { both.Passes(5, "Sorting Record", 1, 1500, 1500, 1500); }, ""},
      {"row 5 the last above the bottom: every draw scrolls", 6, 80,
       [](EagerAndHeld& both) {
         both.Both([](Console& c) { c.Print("banner", true); });
         both.Passes(5, "Sorting Record", 1, 300, 300, 300);
         both.Passes(6, "Writing", 1, 10, 300, 10);
       },
       ""},
      {"row 5 the last but one: its line end reaches the last", 7, 80,
       [](EagerAndHeld& both) {
         both.Passes(5, "Sorting Record", 1, 300, 300, 300);
         both.Passes(6, "Writing", 1, 10, 300, 10);
       },
       ""},
      {"rows past the screen are kept inside it", 3, 80,
       [](EagerAndHeld& both) {
         both.Passes(5, "Sorting Record", 1, 100, 100, 100);
         both.Passes(0, "Writing", 1, 10, 100, 10);
       },
       ""},
      {"labels up to and past the edge and past a run's room", 25, 80,
       [](EagerAndHeld& both) {
         both.Passes(3, std::string(32, 'a'), 1, 99, 99, 99);
         both.Passes(4, std::string(33, 'b'), 1, 99, 99, 99);
         both.Passes(5, std::string(30, 'c'), 90, 120, 1500, 1500);
         both.Passes(7, std::string(66, 'd'), 1, 99, 99, 99);  // the counts reach column 80
       },
       ""},
      {"a large screen", 200, 300,
       [](EagerAndHeld& both) {
         both.Passes(5, "Sorting Record", 1, 5000, 5000, 5000);
         both.Passes(199, "Writing", 1, 10, 5000, 10);
       },
       ""},
  };
  for (const auto& c : cases) {
    for (Terminals terminals : {Terminals::kPlain, Terminals::kSmart}) {
      SCOPED_TRACE(std::string(c.name) + (terminals == Terminals::kSmart ? ", smart" : ", plain"));
      EagerAndHeld both(c.rows, c.columns, terminals);
      c.steps(both);
      EXPECT_TRUE(both.Same());
      if (!c.row_five.empty()) {
        EXPECT_EQ(both.held().RowText(5), c.row_five);
      }
      both.Both([](Console& console) { console.Finish(); });
      EXPECT_TRUE(both.Same());
    }
  }
}

// Random draws on random screens, with other output and looks at random
// moments between them.
TEST(HeldProgressTest, RandomSequencesSeenAtRandomMoments) {
  const char* const labels[] = {"Sorting Record", "Writing", "", "A much longer label text"};
  const int totals[] = {1, 3, 9, 10, 99, 100, 101, 1000, 1500, 9999, 12500, 32767};
  std::mt19937 random(2024);
  int looks = 0;
  for (int sequence = 0; sequence < 150; ++sequence) {
    const int rows = 2 + static_cast<int>(random() % 29);
    const int columns = 20 + static_cast<int>(random() % 100);
    const Terminals terminals = random() % 2 ? Terminals::kSmart : Terminals::kPlain;
    SCOPED_TRACE("sequence " + std::to_string(sequence) + ", " + std::to_string(rows) + "x" +
                 std::to_string(columns));
    EagerAndHeld both(rows, columns, terminals);
    for (int step = 0; step < 40; ++step) {
      const int kind = static_cast<int>(random() % 10);
      if (kind < 6) {
        const int row = static_cast<int>(random() % static_cast<unsigned>(rows + 2));
        const char* label = labels[random() % 4];
        const int text_total = totals[random() % 12];
        const int bar_total = 1 + static_cast<int>(random() % static_cast<unsigned>(text_total));
        const int first = 1 + static_cast<int>(random() % static_cast<unsigned>(bar_total));
        const int last = first + static_cast<int>(random() % static_cast<unsigned>(std::min(
                                                                 bar_total - first + 1, 400)));
        if (random() % 4 == 0) {
          both.Passes(row, label, last, first, text_total, bar_total);
        } else {
          both.Passes(row, label, first, last, text_total, bar_total);
        }
      } else if (kind == 6) {
        const int row = 1 + static_cast<int>(random() % static_cast<unsigned>(rows));
        const int column = 1 + static_cast<int>(random() % static_cast<unsigned>(columns));
        const std::string text(random() % 30, static_cast<char>('a' + random() % 26));
        const DosColour colour = static_cast<DosColour>(random() % 8);
        const bool line_end = random() % 2 == 0;
        both.Both([&](Console& c) {
          c.SetColours(kWhite, colour);
          c.MoveCursor(row, column);
          c.Print(text, line_end);
        });
      } else if (kind == 7) {
        both.Both([](Console& c) { c.Flush(); });
      } else {
        EXPECT_TRUE(both.Same());
        ++looks;
      }
    }
    both.Both([](Console& console) { console.Finish(); });
    EXPECT_TRUE(both.Same());
  }
  EXPECT_GT(looks, 500);
}

// Which draws are held: those that write only their own row of a screen
// wide enough for any percentage, while a run is left for them.
TEST(HeldProgressTest, HoldsOnlyDrawsThatCannotWrapOrScroll) {
  const struct {
    int rows;
    int columns;
    ProgressDraw draw;
    bool held;
  } cases[] = {
      {25, 80, {5, "Sorting Record", 1, 32767, 32767}, true},
      {25, 80, {23, "Sorting Record", 1, 32767, 32767}, true},   // the last row but one
      {25, 80, {24, "Sorting Record", 1, 32767, 32767}, false},  // its line end scrolls
      {25, 80, {25, "Sorting Record", 1, 32767, 32767}, false},  // the bottom row
      {25, 80, {0, "Sorting Record", 1, 32767, 32767}, false},
      {7, 80, {5, "Sorting Record", 1, 32767, 32767}, true},
      {6, 80, {5, "Sorting Record", 1, 32767, 32767}, false},
      {25, 68, {5, "Sorting Record", 1, 32767, 32767}, true},
      {25, 67, {5, "Sorting Record", 1, 32767, 32767}, false},  // " 3.051851E-03%" may end there
      {25, 80, {5, std::string_view("0123456789012345678901234567890", 31), 1, 99, 99}, true},
      {25, 80, {5, std::string_view("01234567890123456789012345678901", 32), 1, 99, 99}, true},
      {25, 80, {5, std::string_view("012345678901234567890123456789012", 33), 1, 99, 99}, false},
  };
  for (const auto& c : cases) {
    HeldProgress held;
    EXPECT_EQ(held.Hold(c.draw, c.rows, c.columns), c.held)
        << c.rows << "x" << c.columns << ", row " << c.draw.row << ", label " << c.draw.label;
    EXPECT_EQ(held.empty(), !c.held);
  }
  // The next current on a run's row lengthens it; four runs are kept.
  HeldProgress held;
  for (int row = 1; row <= 4; ++row) {
    ASSERT_TRUE(held.Hold({row, "Writing", 1, 100, 10}, 25, 80));
    ASSERT_TRUE(held.Hold({row, "Writing", 2, 100, 10}, 25, 80));
  }
  EXPECT_TRUE(held.Hold({3, "Writing", 3, 100, 10}, 25, 80));
  EXPECT_FALSE(held.Hold({3, "Writing", 5, 100, 10}, 25, 80));
  EXPECT_TRUE(held.Hold({3, "Writing", 4, 100, 10}, 25, 80));  // a run before the last one
  // The last run is lengthened only by a draw like its own in every part;
  // none of these can start a run, since all four are taken.
  EXPECT_FALSE(held.Hold({4, "Writinf", 3, 100, 10}, 25, 80));
  EXPECT_FALSE(held.Hold({4, "Writin", 3, 100, 10}, 25, 80));
  EXPECT_FALSE(held.Hold({4, "Writing", 3, 101, 10}, 25, 80));
  EXPECT_FALSE(held.Hold({4, "Writing", 3, 100, 11}, 25, 80));
  EXPECT_FALSE(held.Hold({4, "Writing", 2, 100, 10}, 25, 80));
  EXPECT_TRUE(held.Hold({4, "Writing", 3, 100, 10}, 25, 80));
  EXPECT_FALSE(held.Hold({5, "Writing", 1, 100, 10}, 25, 80));
  EXPECT_FALSE(held.Hold({1, "Writing", 3, 100, 11}, 25, 80));
}

// Memory running out just after the passes (as in the reorder that follows
// the sort) must not lose them: making the held draws allocates nothing.
TEST(HeldProgressTest, MakingTheHeldDrawsNeedsNoMemory) {
  for (Terminals terminals : {Terminals::kPlain, Terminals::kSmart}) {
    EagerAndHeld both(25, 80, terminals);
    both.Passes(5, "Sorting Record", 1, 5000, 5000, 5000);
    both.Passes(6, "Writing", 1, 10, 5000, 10);
    int64_t allocations = -1;
    {
      ScopedAllocationFailure failure(1, ScopedAllocationFailure::Kind::kFromThenOn);
      both.held().cursor_column();  // the first read of an error stop
      allocations = failure.allocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(both.Same());
  }
}

}  // namespace
}  // namespace kestrel
