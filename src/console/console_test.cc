#include "console/console.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/dos_colour.h"
#include "gtest/gtest.h"
#include "testing/fake_frame_clock.h"
#include "testing/fake_terminal.h"
#include "testing/replay_terminal.h"

namespace kestrel {
namespace {

// ---------------------------------------------------------------------------
// The screen model.

struct ModelCase {
  const char* name;
  int terminal_rows;
  int terminal_columns;
  std::function<void(Console&)> operations;
  std::map<int, std::string> rows;  // RowText by row; rows not listed are blank
  int cursor_row;
  int cursor_column;
};

TEST(ConsoleModelTest, Operations) {
  const ModelCase cases[] = {
      {"start", 25, 80, [](Console&) {}, {}, 1, 1},
      {"print then line end",
       25,
       80,
       [](Console& c) {
         c.Print("ab", true);
         c.Print("", true);
         c.Print("cd", false);
       },
       {{1, "ab"}, {3, "cd"}},
       3,
       3},
      {"wrap at the right edge",
       5,
       10,
       [](Console& c) {
         c.MoveCursor(2, 8);
         c.Print("abcde", false);
       },
       {{2, "       abc"}, {3, "de"}},
       3,
       3},
      {"a full row and a line end leave a row empty",
       5,
       10,
       [](Console& c) {
         c.Print("0123456789", true);
         c.Print("x", false);
       },
       {{1, "0123456789"}, {3, "x"}},
       3,
       2},
      {"line end on the last row scrolls",
       4,
       5,
       [](Console& c) {
         c.Print("1", true);
         c.Print("2", true);
         c.Print("3", true);
         c.Print("4", false);
       },
       {{1, "2"}, {2, "3"}, {3, "4"}},
       3,
       2},
      {"wrap on the last row scrolls",
       3,
       4,
       [](Console& c) {
         c.MoveCursor(2, 4);
         c.Print("xy", false);
       },
       {{1, "   x"}, {2, "y"}},
       2,
       2},
      {"moves are kept above the bottom row and inside the columns",
       25,
       80,
       [](Console& c) {
         c.MoveCursor(99, 99);
         c.Print("a", false);  // at 24,80: the rows scroll
         c.MoveCursor(25, -3);
         c.Print("b", false);
         c.MoveCursor(0, 0);
       },
       {{23, std::string(79, ' ') + "a"}, {24, "b"}},
       1,
       1},
      {"control bytes are cells like any other",
       25,
       80,
       [](Console& c) { c.Print(std::string("\x01\n\x1b\r\0z", 6), false); },
       {{1, std::string("\x01\n\x1b\r\0z", 6)}},
       1,
       7},
      {"only blanks are trailing",
       25,
       80,
       [](Console& c) { c.Print(std::string("a \0  ", 5), false); },
       {{1, std::string("a \0", 3)}},
       1,
       6},
      {"clear homes the cursor",
       25,
       80,
       [](Console& c) {
         c.Print("gone", true);
         c.Clear();
         c.Print("new", false);
       },
       {{1, "new"}},
       1,
       4},
      {"a size with no row above the bottom is 25 x 80",
       1,
       40,
       [](Console& c) { c.MoveCursor(30, 90); },
       {},
       24,
       80},
      {"a size with no column is 25 x 80",
       25,
       0,
       [](Console& c) { c.MoveCursor(30, 90); },
       {},
       24,
       80},
      {"two rows: everything printed scrolls away",
       2,
       1,
       [](Console& c) { c.Print("ab", false); },
       {},
       1,
       1},
  };
  for (const ModelCase& test : cases) {
    SCOPED_TRACE(test.name);
    FakeTerminal terminal(false, test.terminal_rows, test.terminal_columns);
    Console console(&terminal);
    test.operations(console);
    for (int row = 1; row <= console.rows(); ++row) {
      const auto listed = test.rows.find(row);
      EXPECT_EQ(console.RowText(row), listed == test.rows.end() ? "" : listed->second)
          << "row " << row;
    }
    EXPECT_EQ(console.cursor_row(), test.cursor_row);
    EXPECT_EQ(console.cursor_column(), test.cursor_column);
  }
}

TEST(ConsoleModelTest, CellsTakeTheColoursCurrentWhenWritten) {
  FakeTerminal terminal(false, 4, 6);
  Console console(&terminal);
  EXPECT_EQ(console.foreground(), kLightGrey);
  EXPECT_EQ(console.background(), kBlack);
  console.SetColours(kLightGreen, kBlue);
  console.Clear();
  for (int column = 1; column <= 6; ++column) {
    EXPECT_EQ(console.At(3, column), (Cell{' ', kLightGreen, kBlue}));
    EXPECT_EQ(console.At(4, column), (Cell{' ', kLightGrey, kBlack}))
        << "the bottom row is not cleared";
  }
  console.SetColours(kCyan, kBlack);
  console.Print("ab", false);
  console.SetColours(kYellow, kRed);
  console.MoveCursor(3, 1);
  console.Print("c", true);  // scrolls: the new row 3 is blank in yellow on red
  EXPECT_EQ(console.At(1, 1), (Cell{' ', kLightGreen, kBlue}));
  EXPECT_EQ(console.At(2, 1), (Cell{'c', kYellow, kRed}));
  EXPECT_EQ(console.At(3, 6), (Cell{' ', kYellow, kRed}));
  EXPECT_EQ(console.At(4, 1), (Cell{' ', kLightGrey, kBlack}));
  EXPECT_EQ(console.RowText(1), "");  // "ab" scrolled off the top
  EXPECT_EQ(console.foreground(), kYellow);
  EXPECT_EQ(console.background(), kRed);
}

// ---------------------------------------------------------------------------
// Not a terminal: the final screen once, as plain text.

TEST(ConsolePlainTest, WritesNothingUntilFinishThenThePlainScreenOnce) {
  FakeTerminal terminal(false);
  Console console(&terminal);
  console.Clear();
  console.SetColours(kLightGreen, kBlue);
  console.Print("Hello  ", true);
  console.Print("", true);
  console.Print("\x01 x\xB0", true);
  console.Print(std::string("y\0 ", 3), false);
  console.Flush();
  EXPECT_EQ(terminal.sent(), "");
  EXPECT_EQ(terminal.flushes(), 0);

  console.Finish();
  EXPECT_EQ(terminal.sent(),
            "Hello\n"
            "\n"
            "\xE2\x98\xBA x\xE2\x96\x91\n"
            "y\n");
  EXPECT_EQ(terminal.flushes(), 1);

  console.Print("late", true);
  console.Finish();
  EXPECT_EQ(terminal.flushes(), 1);
  EXPECT_EQ(terminal.sent().find("late"), std::string::npos);
}

// The console answers for its terminal whether anyone may be watching.
TEST(ConsolePlainTest, IsInteractiveAsItsTerminalIs) {
  const struct {
    bool smart;
    bool made_interactive;  // a terminal that is not smart, as with TERM=dumb
    bool interactive;
  } cases[] = {{true, false, true}, {false, false, false}, {false, true, true}};
  for (const auto& c : cases) {
    FakeTerminal terminal(c.smart);
    if (c.made_interactive) terminal.MakeInteractive();
    Console console(&terminal);
    EXPECT_EQ(console.IsInteractive(), c.interactive) << c.smart << c.made_interactive;
  }
}

TEST(ConsolePlainTest, DestructorFinishes) {
  FakeTerminal blank_screen(false);
  FakeTerminal terminal(false);
  {
    Console blank(&blank_screen);
    Console console(&terminal);
    console.MoveCursor(2, 3);
    console.Print("bye", false);
  }
  EXPECT_EQ(blank_screen.sent(), "");
  EXPECT_EQ(blank_screen.flushes(), 1);
  EXPECT_EQ(terminal.sent(), "\n  bye\n");
}

// A run of key waits on a terminal that is not smart: each wait's
// operations, then what the terminal has taken by the wait (all of it, from
// the start), then the operations before Finish and what it has taken then.
struct KeyWaitCase {
  const char* name;
  bool interactive;
  int rows;
  std::vector<std::pair<std::function<void(Console&)>, std::string>> waits;
  std::function<void(Console&)> before_finish;
  std::string at_end;
};

// Prints each text with a line end.
void PrintLines(Console& console, std::initializer_list<const char*> texts) {
  for (const char* text : texts) console.Print(text, true);
}

// Prints a key prompt, the cursor staying after it.
void PrintPrompt(Console& console) { console.Print("Hit any key", false); }

// On an interactive terminal that is not smart (TERM=dumb) a key wait is
// preceded by the screen as it stands, as plain text, and later text holds
// only the rows below it; with output a pipe nothing comes before the end.
TEST(ConsolePlainTest, AKeyWaitWritesTheScreenSoFarAndLaterTextOnlyWhatFollows) {
  const KeyWaitCase cases[] = {
      {"the message and the prompt, nothing after",
       true,
       25,
       {{[](Console& c) {
           PrintLines(c, {"Banner", "Input past end", ""});
           PrintPrompt(c);
         },
         "Banner\nInput past end\n\nHit any key\n"}},
       [](Console& c) { c.Print("", true); },
       "Banner\nInput past end\n\nHit any key\n"},
      {"rows printed after the key follow",
       true,
       25,
       {{[](Console& c) {
           PrintLines(c, {"Banner"});
           PrintPrompt(c);
         },
         "Banner\nHit any key\n"}},
       [](Console& c) {
         PrintLines(c, {"", "", "later"});
       },
       "Banner\nHit any key\n\nlater\n"},
      {"the screen scrolled before and after the wait",
       true,
       5,
       {{[](Console& c) {
           PrintLines(c, {"one", "two", "three", "four", "five"});
           PrintPrompt(c);
         },
         "three\nfour\nfive\nHit any key\n"}},
       [](Console& c) {
         PrintLines(c, {"", "bye"});
       },
       "three\nfour\nfive\nHit any key\nbye\n"},
      {"scrolled past every row written",
       true,
       5,
       {{[](Console& c) {
           PrintLines(c, {"one"});
           PrintPrompt(c);
         },
         "one\nHit any key\n"}},
       [](Console& c) {
         PrintLines(c, {"", "a", "b", "c", "d"});
       },
       "one\nHit any key\nb\nc\nd\n"},
      {"two waits",
       true,
       25,
       {{[](Console& c) {
           PrintLines(c, {"Banner"});
           PrintPrompt(c);
         },
         "Banner\nHit any key\n"},
        {[](Console& c) {
           PrintLines(c, {"", ""});
           PrintPrompt(c);
         },
         "Banner\nHit any key\n\nHit any key\n"}},
       [](Console& c) { c.Print("", true); },
       "Banner\nHit any key\n\nHit any key\n"},
      {"a row below the prompt is written once",
       true,
       25,
       {{[](Console& c) {
           PrintLines(c, {"Banner", "", "below"});
           c.MoveCursor(2, 1);
           PrintPrompt(c);
         },
         "Banner\nHit any key\nbelow\n"}},
       [](Console& c) { c.MoveCursor(4, 1); },
       "Banner\nHit any key\nbelow\n"},
      {"a cleared screen follows whole",
       true,
       25,
       {{[](Console& c) {
           PrintLines(c, {"old"});
           PrintPrompt(c);
         },
         "old\nHit any key\n"}},
       [](Console& c) {
         c.Clear();
         PrintLines(c, {"new"});
       },
       "old\nHit any key\nnew\n"},
      {"a blank screen writes nothing",
       true,
       25,
       {{[](Console&) {}, ""}},
       [](Console& c) { PrintLines(c, {"end"}); },
       "end\n"},
      {"output a pipe: the whole screen at the end only",
       false,
       25,
       {{[](Console& c) {
           PrintLines(c, {"Banner", "*Break*"});
           PrintPrompt(c);
         },
         ""}},
       [](Console& c) { c.Print("", true); },
       "Banner\n*Break*\nHit any key\n"},
  };
  for (const KeyWaitCase& test : cases) {
    SCOPED_TRACE(test.name);
    FakeTerminal terminal(false, test.rows, 20);
    if (test.interactive) terminal.MakeInteractive();
    Console console(&terminal);
    console.Clear();
    for (const auto& [operations, sent] : test.waits) {
      operations(console);
      console.FlushForKeyWait();
      EXPECT_EQ(terminal.sent(), sent);
    }
    test.before_finish(console);
    console.Finish();
    EXPECT_EQ(terminal.sent(), test.at_end);
  }
}

// ---------------------------------------------------------------------------
// A smart terminal: what the console sends, replayed.

const Cell kOldBottomRow{'#', kMagenta, kGreen};  // what the terminal showed before the run

// The replayed terminal shows the console's screen (colours too when they
// are allowed), its cursor stands at the console's and the bottom row still
// shows what it showed before.
testing::AssertionResult ShowsTheModel(const ReplayTerminal& screen, Console& console,
                                       bool colour) {
  if (!screen.faults().empty()) return testing::AssertionFailure() << screen.faults();
  for (int row = 1; row <= console.rows(); ++row) {
    for (int column = 1; column <= console.columns(); ++column) {
      Cell wanted = row < console.rows() ? console.At(row, column) : kOldBottomRow;
      if (wanted.byte == 0) wanted.byte = ' ';
      const Cell& shown = screen.At(row, column);
      if (shown.byte != wanted.byte || (colour && (shown.foreground != wanted.foreground ||
                                                   shown.background != wanted.background))) {
        return testing::AssertionFailure()
               << "cell " << row << "," << column << " shows " << int{shown.byte} << " in "
               << int{shown.foreground} << " on " << int{shown.background} << ", wanted "
               << int{wanted.byte} << " in " << int{wanted.foreground} << " on "
               << int{wanted.background};
      }
    }
  }
  if (screen.row() != console.cursor_row() || screen.column() != console.cursor_column() ||
      screen.wrap_pending()) {
    return testing::AssertionFailure() << "cursor at " << screen.row() << "," << screen.column()
                                       << " (wrap pending " << screen.wrap_pending() << "), wanted "
                                       << console.cursor_row() << "," << console.cursor_column();
  }
  return testing::AssertionSuccess();
}

// A smart fake terminal, the console on it and the replay of what it sent.
class SmartConsole {
 public:
  SmartConsole(int rows, int columns, bool colour, Cell shown_at_start)
      : terminal_(true, rows, columns, colour),
        console_(&terminal_),
        screen_(rows, columns, shown_at_start, kOldBottomRow) {}

  Console& console() { return console_; }
  FakeTerminal& terminal() { return terminal_; }
  const ReplayTerminal& screen() const { return screen_; }
  // Replays what was flushed since the last call; returns its size.
  size_t Replay() {
    const size_t size = terminal_.sent().size() - replayed_;
    screen_.Feed(std::string_view(terminal_.sent()).substr(replayed_));
    replayed_ = terminal_.sent().size();
    return size;
  }

 private:
  FakeTerminal terminal_;
  Console console_;
  ReplayTerminal screen_;
  size_t replayed_ = 0;
};

struct MirrorCase {
  int rows;
  int columns;
  bool colour;
  bool clear_first;  // else the terminal shows blanks in light grey on black at start
};

// Random operations, flushed at random moments: after every flush and after
// Finish the terminal must show exactly the model.
TEST(ConsoleMirrorTest, TerminalShowsTheModelAfterEveryFlush) {
  const MirrorCase cases[] = {
      {25, 80, true, true},  {25, 80, false, true}, {25, 80, true, false}, {6, 12, true, true},
      {6, 12, false, false}, {2, 1, true, true},    {3, 2, false, true},   {40, 132, true, false},
  };
  for (const MirrorCase& test : cases) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
      SCOPED_TRACE(testing::Message()
                   << test.rows << "x" << test.columns << " colour " << test.colour << " clear "
                   << test.clear_first << " seed " << seed);
      std::mt19937 random(seed);
      auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
      };
      SmartConsole smart(
          test.rows, test.columns, test.colour,
          test.clear_first ? Cell{'x', kRed, kBrown} : Cell{' ', kLightGrey, kBlack});
      Console& console = smart.console();
      if (test.clear_first) console.Clear();
      std::string last_text;
      int last_row = 1;
      int last_column = 1;
      for (int step = 0; step < 300; ++step) {
        const int choice = pick(0, 99);
        if (choice < 4) {
          console.Clear();
        } else if (choice < 24) {
          // Mostly a few colour pairs, so that cells already shown are
          // often in the colours selected.
          if (pick(0, 2) == 0) {
            console.SetColours(static_cast<DosColour>(pick(kBlack, kWhite)),
                               static_cast<DosColour>(pick(kBlack, kLightGrey)));
          } else {
            const int pair = pick(0, 2);
            console.SetColours(pair == 0   ? kLightGrey
                               : pair == 1 ? kCyan
                                           : kLightBlue,
                               pair == 2 ? kBlue : kBlack);
          }
        } else if (choice < 40) {
          last_row = pick(-1, test.rows + 1);
          last_column = pick(-1, test.columns + 1);
          console.MoveCursor(last_row, last_column);
        } else if (choice < 60) {
          // Redraw the last text with a byte or two changed, as a progress
          // line does.
          if (!last_text.empty()) {
            for (int k = pick(1, 2); k > 0; --k) {
              last_text[pick(0, static_cast<int>(last_text.size()) - 1)] =
                  static_cast<char>(pick('0', '9'));
            }
          }
          console.MoveCursor(last_row, last_column);
          console.Print(last_text, pick(0, 1) == 1);
        } else if (choice < 85) {
          std::string text(pick(0, 2 * test.columns), ' ');
          for (char& byte : text) {
            const int kind = pick(0, 3);
            byte = static_cast<char>(kind == 0 ? pick(0, 255) : kind == 1 ? ' ' : pick('a', 'e'));
          }
          last_text = text;
          last_row = console.cursor_row();
          last_column = console.cursor_column();
          console.Print(text, pick(0, 3) == 0);
        } else {
          console.Flush();
          smart.Replay();
          ASSERT_TRUE(ShowsTheModel(smart.screen(), console, test.colour)) << "step " << step;
        }
      }
      console.Finish();
      smart.Replay();
      ASSERT_TRUE(ShowsTheModel(smart.screen(), console, test.colour));
      if (test.colour) {
        EXPECT_TRUE(smart.screen().colours_reset());
      } else {
        EXPECT_EQ(smart.screen().colour_sequences(), 0);
      }
    }
  }
}

TEST(ConsoleMirrorTest, ClearErasesTheRowsAboveTheBottomInTheCurrentColours) {
  SmartConsole smart(5, 7, true, Cell{'x', kRed, kBrown});
  smart.console().SetColours(kLightGreen, kBlue);
  smart.console().Clear();
  smart.console().Flush();
  smart.Replay();
  EXPECT_TRUE(ShowsTheModel(smart.screen(), smart.console(), true));
  EXPECT_EQ(smart.screen().At(4, 7), (Cell{' ', kLightGreen, kBlue}));
  EXPECT_EQ(smart.terminal().sent(),
            "\x1b[0;92;44m"
            "\x1b[H\x1b[2K\x1b[2H\x1b[2K\x1b[3H\x1b[2K\x1b[4H\x1b[2K"
            "\x1b[H");
}

TEST(ConsoleMirrorTest, AnUnchangedScreenSendsNothingButIsFlushed) {
  SmartConsole smart(25, 80, true, Cell{' ', kLightGrey, kBlack});
  smart.console().Print("Kestrel", true);
  smart.console().Flush();
  smart.Replay();
  const int flushes = smart.terminal().flushes();
  smart.console().MoveCursor(1, 1);
  smart.console().Print("Kestrel", false);  // the same cells again
  smart.console().MoveCursor(2, 1);
  smart.console().Flush();
  EXPECT_EQ(smart.Replay(), 0u);
  EXPECT_EQ(smart.terminal().flushes(), flushes + 1);
}

// Each changed cell is reached the cheapest way: a carriage return, a
// relative move, rewriting unchanged cells already in the selected colours,
// or an absolute position, which also follows any write in the last column.
TEST(ConsoleMirrorTest, ReachesChangedCellsTheCheapestWay) {
  SmartConsole smart(25, 80, true, Cell{' ', kLightGrey, kBlack});
  Console& console = smart.console();
  console.Clear();
  console.MoveCursor(3, 1);
  console.Print("abcdef", false);
  console.Flush();
  smart.Replay();
  struct Step {
    const char* name;
    std::function<void()> operations;
    const char* sent;
  };
  const Step steps[] = {
      {"from 3,7: CR and a rewritten 'a', a rewritten 'c', then 4,1",
       [&] {
         console.MoveCursor(3, 2);
         console.Print("X", false);
         console.MoveCursor(3, 4);
         console.Print("Y", false);
         console.MoveCursor(4, 1);
       },
       "\ra"
       "X"
       "c"
       "Y"
       "\x1b[4H"},
      {"up one; the cell between is in other colours, so it is skipped",
       [&] {
         console.SetColours(kCyan, kBlack);
         console.MoveCursor(3, 1);
         console.Print("P", false);
         console.MoveCursor(3, 3);
         console.Print("Q", false);
         console.MoveCursor(4, 1);
       },
       "\x1b[A"
       "\x1b[36mP"
       "\x1b[C"
       "Q"
       "\x1b[4H"},
      {"after the last column only an absolute position",
       [&] {
         console.MoveCursor(3, 80);
         console.Print("E", false);
         console.MoveCursor(3, 3);
       },
       "\x1b[3;80HE"
       "\x1b[3;3H"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const size_t before = smart.terminal().sent().size();
    step.operations();
    console.Flush();
    smart.Replay();
    EXPECT_EQ(smart.terminal().sent().substr(before), step.sent);
    EXPECT_TRUE(ShowsTheModel(smart.screen(), console, true));
  }
}

// Passing cells by rewriting them costs their glyphs' UTF-8 bytes, not one
// byte a cell: from column 1 the cells before the X are rewritten only
// when their glyphs take fewer bytes than the cursor move past them.
TEST(ConsoleMirrorTest, RewritesPassedCellsOnlyWhenTheirGlyphsAreShorterThanAMove) {
  const struct {
    const char* passed;  // the cells from column 1 up to the X
    const char* sent;    // what reaching the X and writing it sends
  } cases[] = {
      {"ab", "abX"},
      {"a\x82", "a\xC3\xA9X"},   // 1 + 2 bytes: é
      {"\x82\x82", "\x1b[2CX"},  // 2 + 2 bytes, as long as the move
      {"\xB0", "\x1b[CX"},       // 3 bytes: the light shade
      {"\xB0\xB0\xB0", "\x1b[3CX"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.sent);
    SmartConsole smart(25, 80, true, Cell{' ', kLightGrey, kBlack});
    Console& console = smart.console();
    console.Clear();
    console.MoveCursor(3, 1);
    console.Print(test.passed, false);
    console.MoveCursor(3, 1);
    console.Flush();
    smart.Replay();
    ASSERT_EQ(smart.screen().column(), 1);
    const size_t before = smart.terminal().sent().size();
    console.MoveCursor(3, 1 + static_cast<int>(std::strlen(test.passed)));
    console.Print("X", false);
    console.Flush();
    smart.Replay();
    EXPECT_EQ(smart.terminal().sent().substr(before), test.sent);
    EXPECT_TRUE(ShowsTheModel(smart.screen(), console, true));
  }
}

// The DOS palette shown in the ECMA-48 colours of the same name.
TEST(ConsoleMirrorTest, PaletteIndicesBecomeTheirSgrColours) {
  const char* const kForeground[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                                       "90", "94", "92", "96", "91", "95", "93", "97"};
  const char* const kBackground[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};
  SmartConsole smart(25, 80, true, Cell{' ', kLightGrey, kBlack});
  Console& console = smart.console();
  for (int colour = kBlack; colour <= kWhite; ++colour) {
    SCOPED_TRACE(colour);
    const size_t before = smart.terminal().sent().size();
    console.SetColours(static_cast<DosColour>(colour),
                       static_cast<DosColour>(colour % 8));  // both change at every step
    console.Print("x", false);
    console.Flush();
    const std::string expected = std::string(colour == 0 ? "\x1b[0;" : "\x1b[") +
                                 kForeground[colour] + ";" + kBackground[colour % 8] + "m";
    EXPECT_NE(smart.terminal().sent().find(expected, before), std::string::npos) << expected;
  }
}

TEST(ConsoleMirrorTest, WithoutColourNoColourSequenceAndControlBytesAsGlyphs) {
  SmartConsole smart(25, 80, false, Cell{'x', kRed, kBrown});
  Console& console = smart.console();
  console.Clear();
  console.SetColours(kLightRed, kCyan);
  console.Print(std::string("\x1b[31m\r\n\t\x07\x7f\0", 11), true);
  console.Finish();
  smart.Replay();
  EXPECT_TRUE(ShowsTheModel(smart.screen(), console, false));
  EXPECT_EQ(smart.screen().colour_sequences(), 0);
  EXPECT_EQ(smart.screen().At(1, 1).byte, 27);  // shown as U+2190
}

// A count as the progress line shows it: " 12 ".
std::string CountText(int count) {
  std::string text(1, ' ');
  text += std::to_string(count);
  text += ' ';
  return text;
}

// The sorting progress line of a run with 32,767 users: each draw changes a
// few cells, and the whole run must stay well inside what a slow link or a
// log of the terminal can take.
TEST(ConsoleMirrorTest, ThirtyTwoThousandProgressDrawsStayUnderOneAndAHalfMegabytes) {
  constexpr int kUsers = 32767;
  SmartConsole smart(25, 80, true, Cell{'x', kRed, kBrown});
  Console& console = smart.console();
  console.Clear();
  console.SetColours(kLightGreen, kBlue);
  console.Print("Kestrel v1.5 banner", true);
  console.Flush();
  const size_t before = smart.Replay();
  for (int pass = 1; pass <= kUsers; ++pass) {
    console.MoveCursor(5, 1);
    console.SetColours(kBlue, kBlack);
    console.Print("Sorting Record", false);
    console.SetColours(kCyan, kBlack);
    console.Print(CountText(pass), false);
    console.SetColours(kBlue, kBlack);
    console.Print("out of", false);
    console.SetColours(kCyan, kBlack);
    console.Print(CountText(kUsers), true);
    const int blue = 20 * pass / kUsers;
    console.MoveCursor(5, 30);
    console.SetColours(kBlue, kBlack);
    console.Print(std::string(blue, '\xB0'), false);
    console.SetColours(kLightGrey, kBlack);
    console.Print(std::string(20 - blue, '\xB0'), false);
    console.Print(" ", false);
    char percentage[32];
    std::snprintf(percentage, sizeof percentage, " %.7g", pass * 100.0 / kUsers);
    console.Print(percentage, false);
    console.Print("%", true);
    console.Flush();
  }
  const size_t sent = smart.terminal().sent().size() - before;
  std::cout << "[ progress ] " << kUsers << " draws sent " << sent << " bytes ("
            << static_cast<double>(sent) / kUsers << " a draw)\n";
  EXPECT_LT(sent, 1'500'000u);
  smart.Replay();
  EXPECT_TRUE(ShowsTheModel(smart.screen(), console, true));
  EXPECT_EQ(console.RowText(5).substr(0, 29), "Sorting Record 32767 out of 3");
}

// ---------------------------------------------------------------------------
// Pacing: progress frames at most every kFrameMilliseconds, only once the
// terminal has taken the previous one, never queued; urgent flushes always.

// Draws a progress state on row 5 of the model.
void DrawPass(Console& console, int pass) {
  console.MoveCursor(5, 1);
  console.SetColours(kCyan, kBlack);
  console.Print("Pass " + std::to_string(pass), true);
}

TEST(ConsolePacingTest, ProgressFramesAreDueByTimeAndByTheTerminalTakingThem) {
  enum Step { kDraw, kStall, kResume };
  const struct {
    Step step;
    int64_t advance;  // milliseconds the clock moves before the step
    bool frame;       // a draw sends a frame
  } steps[] = {
      {kDraw, 0, false},   // just after the console was made
      {kDraw, 32, false},  // one millisecond short of the interval
      {kDraw, 1, true},    {kDraw, 0, false},   {kDraw, 20, false}, {kDraw, 13, true},
      {kStall, 0, false},  {kDraw, 40, true},  // the last frame was taken: this one goes
      {kDraw, 40, false},                      // the terminal has not taken it: left out
      {kDraw, 500, false}, {kResume, 0, false}, {kDraw, 0, true},  // taken: at once
      {kDraw, 1, false},
  };
  FakeFrameClock clock;
  FakeTerminal terminal(true);
  Console console(&terminal, &clock);
  int pass = 0;
  for (const auto& s : steps) {
    clock.Advance(s.advance);
    if (s.step == kStall) terminal.Stall();
    if (s.step == kResume) terminal.Resume();
    if (s.step != kDraw) continue;
    const int flushes = terminal.flushes();
    DrawPass(console, ++pass);
    console.FlushProgress();
    EXPECT_EQ(terminal.flushes() - flushes, s.frame ? 1 : 0) << "pass " << pass;
  }
}

TEST(ConsolePacingTest, AStalledTerminalGetsUrgentOutputWholeAndTheFinalScreenWhenItResumes) {
  FakeFrameClock clock;
  FakeTerminal terminal(true);
  Console console(&terminal, &clock);
  ReplayTerminal screen(25, 80, Cell{}, kOldBottomRow);
  console.Clear();
  console.Print("banner", true);
  console.Flush();
  terminal.Stall();
  for (int pass = 1; pass <= 1000; ++pass) {
    clock.Advance(10);
    DrawPass(console, pass);
    console.FlushProgress();
  }
  // One frame went before the terminal was seen not to take it (pass 4,
  // 40 ms in); the frames after it were left out, not queued behind it.
  EXPECT_EQ(terminal.in_flight(), "\x1b[5H\x1b[36mPass 4\x1b[6H");
  console.Print("*Break*", true);
  console.Flush();
  const std::string urgent = terminal.in_flight();
  EXPECT_NE(urgent.find("1000"), std::string::npos);
  EXPECT_NE(urgent.find("*Break*"), std::string::npos);
  console.Finish();
  EXPECT_EQ(terminal.drains(), 1);
  terminal.Resume();
  screen.Feed(terminal.sent());
  EXPECT_TRUE(ShowsTheModel(screen, console, true));
}

TEST(ConsolePacingTest, ProgressOnAPlainTerminalSendsNothingBeforeTheEnd) {
  FakeFrameClock clock;
  FakeTerminal terminal(false);
  Console console(&terminal, &clock);
  for (int pass = 1; pass <= 10; ++pass) {
    clock.Advance(100);
    DrawPass(console, pass);
    console.FlushProgress();
  }
  EXPECT_EQ(terminal.flushes(), 0);
  console.Finish();
  EXPECT_EQ(terminal.sent(), "\n\n\n\nPass 10\n");
}

// A line shown over a row and taken away again: the terminal shows it at
// once, and afterwards the row, the cursor and the colours are exactly as
// before, on the model and on the terminal. Also at the last row but one
// with a line longer than the row (no wrap, no scroll) and on a row past
// the screen (kept inside it).
TEST(ConsoleRowNoticeTest, ShownLineIsTakenBackExactly) {
  const struct {
    int row;
    int shown_row;
    std::string text;
  } cases[] = {{6, 6, "Waiting for another run"}, {24, 24, std::string(100, 'w')}, {40, 24, "x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    SmartConsole smart(25, 80, true, Cell{});
    Console& console = smart.console();
    console.Clear();
    for (int row = 1; row <= 24; ++row) {
      console.SetColours(static_cast<DosColour>(row % 16), static_cast<DosColour>(row % 8));
      console.MoveCursor(row, row);
      console.Print("row " + std::to_string(row), false);
    }
    console.MoveCursor(6, 9);
    console.SetColours(kYellow, kBlue);
    console.Flush();
    smart.Replay();
    std::vector<Cell> before;
    for (int row = 1; row < 25; ++row) {
      for (int column = 1; column <= 80; ++column) before.push_back(console.At(row, column));
    }
    const Console::SavedRow saved = console.ShowOnRow(c.row, c.text, kLightGrey, kBlack);
    EXPECT_GT(smart.Replay(), 0u);  // shown at once
    EXPECT_TRUE(ShowsTheModel(smart.screen(), console, true));
    EXPECT_EQ(console.RowText(c.shown_row), c.text.substr(0, 80));
    EXPECT_EQ(console.At(c.shown_row, 80).foreground, kLightGrey);  // blanks in its colours
    const int above = c.shown_row - 1;
    EXPECT_EQ(console.RowText(above), std::string(above - 1, ' ') + "row " + std::to_string(above))
        << "the rows above stay";
    EXPECT_EQ(console.cursor_row(), 6);
    EXPECT_EQ(console.cursor_column(), 9);
    EXPECT_EQ(console.foreground(), kYellow);
    EXPECT_EQ(console.background(), kBlue);
    console.RestoreRow(saved);
    EXPECT_GT(smart.Replay(), 0u);
    EXPECT_TRUE(ShowsTheModel(smart.screen(), console, true));
    std::vector<Cell> after;
    for (int row = 1; row < 25; ++row) {
      for (int column = 1; column <= 80; ++column) after.push_back(console.At(row, column));
    }
    EXPECT_TRUE(after == before);
    EXPECT_EQ(console.cursor_row(), 6);
    EXPECT_EQ(console.cursor_column(), 9);
  }
}

}  // namespace
}  // namespace kestrel
