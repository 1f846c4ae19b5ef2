#include "console/console.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "gtest/gtest.h"
#include "testing/fake_terminal.h"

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
  EXPECT_EQ(console.foreground(), 7);
  EXPECT_EQ(console.background(), 0);
  console.SetColours(10, 1);
  console.Clear();
  for (int column = 1; column <= 6; ++column) {
    EXPECT_EQ(console.At(3, column), (Cell{' ', 10, 1}));
    EXPECT_EQ(console.At(4, column), (Cell{' ', 7, 0})) << "the bottom row is not cleared";
  }
  console.SetColours(3, 0);
  console.Print("ab", false);
  console.SetColours(14, 4);
  console.MoveCursor(3, 1);
  console.Print("c", true);  // scrolls: the new row 3 is blank in 14 on 4
  EXPECT_EQ(console.At(1, 1), (Cell{' ', 10, 1}));
  EXPECT_EQ(console.At(2, 1), (Cell{'c', 14, 4}));
  EXPECT_EQ(console.At(3, 6), (Cell{' ', 14, 4}));
  EXPECT_EQ(console.At(4, 1), (Cell{' ', 7, 0}));
  EXPECT_EQ(console.RowText(1), "");  // "ab" scrolled off the top
  EXPECT_EQ(console.foreground(), 14);
  EXPECT_EQ(console.background(), 4);
}

// ---------------------------------------------------------------------------
// Not a terminal: the final screen once, as plain text.

TEST(ConsolePlainTest, WritesNothingUntilFinishThenThePlainScreenOnce) {
  FakeTerminal terminal(false);
  Console console(&terminal);
  console.Clear();
  console.SetColours(10, 1);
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

// ---------------------------------------------------------------------------
// A smart terminal: what the console sends, replayed.

constexpr uint8_t kUnknownColour = 200;
// The DOS palette index of each ECMA-48 colour 0-7 (red 1, yellow 3, blue 4, cyan 6).
constexpr uint8_t kDosColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A small ECMA-48 terminal that replays the console's output and notes
// everything a careful sender should not rely on: raw control bytes, line
// feeds, moves off the screen or from an unknown position, writing with a
// wrap pending, sequences the console has no use for.
class ReplayTerminal {
 public:
  // A terminal whose rows above the bottom one show above and whose bottom
  // row shows bottom; its cursor and colours are not known.
  ReplayTerminal(int rows, int columns, Cell above, Cell bottom)
      : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows) * columns, above) {
    std::fill(cells_.end() - columns, cells_.end(), bottom);
    for (int byte = 1; byte < 256; ++byte) {
      glyphs_[Cp437ToUnicode(static_cast<uint8_t>(byte))] = static_cast<uint8_t>(byte);
    }
  }

  void Feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const auto byte = static_cast<uint8_t>(bytes[i]);
      if (byte == 0x1B) {
        i = Sequence(bytes, i + 1);
      } else if (byte == '\r') {
        if (!Known()) Fault("CR from an unknown position");
        column_ = 1;
        ++i;
      } else if (byte < 0x20 || byte == 0x7F) {
        Fault("raw control byte " + std::to_string(byte));
        ++i;
      } else {
        i = Character(bytes, i);
      }
    }
  }

  const Cell& At(int row, int column) const {
    return cells_[static_cast<size_t>(row - 1) * columns_ + (column - 1)];
  }
  int row() const { return row_; }
  int column() const { return column_; }
  bool wrap_pending() const { return wrap_pending_; }
  int colour_sequences() const { return colour_sequences_; }
  bool colours_reset() const { return foreground_ == kUnknownColour; }
  const std::string& faults() const { return faults_; }

 private:
  bool Known() const { return row_ != 0 && !wrap_pending_; }
  void Fault(const std::string& what) {
    if (faults_.size() < 400) faults_ += what + "; ";
  }
  Cell& CellAt(int row, int column) {
    return cells_[static_cast<size_t>(row - 1) * columns_ + (column - 1)];
  }

  // Reads the CSI sequence after ESC at bytes[i]; returns the index after it.
  size_t Sequence(std::string_view bytes, size_t i) {
    if (i >= bytes.size() || bytes[i] != '[') {
      Fault("ESC without [");
      return i;
    }
    std::vector<int> parameters{-1};  // -1: left out
    for (++i; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c >= '0' && c <= '9') {
        parameters.back() = (parameters.back() < 0 ? 0 : parameters.back() * 10) + (c - '0');
      } else if (c == ';') {
        parameters.push_back(-1);
      } else {
        Control(c, parameters);
        return i + 1;
      }
    }
    Fault("unfinished sequence");
    return i;
  }

  void Control(char final_byte, const std::vector<int>& p) {
    auto get = [&p](size_t k) { return k < p.size() && p[k] >= 0 ? p[k] : 1; };
    switch (final_byte) {
      case 'H':
        if (p.size() > 2 || get(0) < 1 || get(0) > rows_ || get(1) < 1 || get(1) > columns_) {
          Fault("CUP off the screen");
          return;
        }
        row_ = get(0), column_ = get(1), wrap_pending_ = false;
        return;
      case 'A':
      case 'B':
      case 'C':
      case 'D': {
        if (!Known()) Fault(std::string("relative move from an unknown position ") + final_byte);
        if (p.size() != 1 || p[0] == 0) Fault("odd count");
        const int n = get(0);
        const int row = row_ + (final_byte == 'A' ? -n : final_byte == 'B' ? n : 0);
        const int column = column_ + (final_byte == 'D' ? -n : final_byte == 'C' ? n : 0);
        if (row < 1 || row > rows_ || column < 1 || column > columns_) {
          Fault("relative move off the screen");
          return;
        }
        row_ = row, column_ = column;
        return;
      }
      case 'K':
        if (p.size() != 1 || p[0] != 2 || row_ == 0) {
          Fault("EL other than 2K or on an unknown row");
          return;
        }
        for (int column = 1; column <= columns_; ++column) {
          CellAt(row_, column) = Cell{' ', foreground_, background_};
        }
        wrap_pending_ = false;
        return;
      case 'm':
        ++colour_sequences_;
        for (int value : p) {
          if (value <= 0) {
            foreground_ = background_ = kUnknownColour;
          } else if (value >= 30 && value <= 37) {
            foreground_ = kDosColour[value - 30];
          } else if (value >= 90 && value <= 97) {
            foreground_ = static_cast<uint8_t>(kDosColour[value - 90] + 8);
          } else if (value >= 40 && value <= 47) {
            background_ = kDosColour[value - 40];
          } else {
            Fault("SGR " + std::to_string(value));
          }
        }
        return;
      default:
        Fault(std::string("sequence ") + final_byte);
    }
  }

  // Decodes the UTF-8 character at bytes[i] and writes its CP437 byte at
  // the cursor; returns the index after it.
  size_t Character(std::string_view bytes, size_t i) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      if (i + k >= bytes.size() || (static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) {
        Fault("broken UTF-8");
        return i + k;
      }
      code = (code << 6) | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
    }
    const auto glyph = glyphs_.find(code);
    if (glyph == glyphs_.end()) Fault("not a CP437 glyph");
    if (!Known()) {
      Fault("character written from an unknown position or with a wrap pending");
    } else {
      CellAt(row_, column_) =
          Cell{glyph == glyphs_.end() ? uint8_t{'?'} : glyph->second, foreground_, background_};
      if (column_ < columns_) {
        ++column_;
      } else {
        wrap_pending_ = true;
      }
    }
    return i + length;
  }

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  std::map<char32_t, uint8_t> glyphs_;
  int row_ = 0;  // 0: not known yet
  int column_ = 0;
  bool wrap_pending_ = false;
  uint8_t foreground_ = kUnknownColour;
  uint8_t background_ = kUnknownColour;
  int colour_sequences_ = 0;
  std::string faults_;
};

const Cell kOldBottomRow{'#', 5, 2};  // what the terminal showed before the run

// The replayed terminal shows the console's screen (colours too when they
// are allowed), its cursor stands at the console's and the bottom row still
// shows what it showed before.
testing::AssertionResult ShowsTheModel(const ReplayTerminal& screen, const Console& console,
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
  bool clear_first;  // else the terminal shows blanks in 7 on 0 at start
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
      SmartConsole smart(test.rows, test.columns, test.colour,
                         test.clear_first ? Cell{'x', 4, 6} : Cell{' ', 7, 0});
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
            console.SetColours(pick(0, 15), pick(0, 7));
          } else {
            const int pair = pick(0, 2);
            console.SetColours(pair == 0 ? 7 : pair == 1 ? 3 : 9, pair == 2 ? 1 : 0);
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
  SmartConsole smart(5, 7, true, Cell{'x', 4, 6});
  smart.console().SetColours(10, 1);
  smart.console().Clear();
  smart.console().Flush();
  smart.Replay();
  EXPECT_TRUE(ShowsTheModel(smart.screen(), smart.console(), true));
  EXPECT_EQ(smart.screen().At(4, 7), (Cell{' ', 10, 1}));
  EXPECT_EQ(smart.terminal().sent(),
            "\x1b[0;92;44m"
            "\x1b[H\x1b[2K\x1b[2H\x1b[2K\x1b[3H\x1b[2K\x1b[4H\x1b[2K"
            "\x1b[H");
}

TEST(ConsoleMirrorTest, AnUnchangedScreenSendsNothingButIsFlushed) {
  SmartConsole smart(25, 80, true, Cell{' ', 7, 0});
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
  SmartConsole smart(25, 80, true, Cell{' ', 7, 0});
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
         console.SetColours(3, 0);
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

// The DOS palette shown in the ECMA-48 colours of the same name.
TEST(ConsoleMirrorTest, PaletteIndicesBecomeTheirSgrColours) {
  const char* const kForeground[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                                       "90", "94", "92", "96", "91", "95", "93", "97"};
  const char* const kBackground[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};
  SmartConsole smart(25, 80, true, Cell{' ', 7, 0});
  Console& console = smart.console();
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    const size_t before = smart.terminal().sent().size();
    console.SetColours(colour, colour % 8);  // both change at every step
    console.Print("x", false);
    console.Flush();
    const std::string expected = std::string(colour == 0 ? "\x1b[0;" : "\x1b[") +
                                 kForeground[colour] + ";" + kBackground[colour % 8] + "m";
    EXPECT_NE(smart.terminal().sent().find(expected, before), std::string::npos) << expected;
  }
}

TEST(ConsoleMirrorTest, WithoutColourNoColourSequenceAndControlBytesAsGlyphs) {
  SmartConsole smart(25, 80, false, Cell{'x', 4, 6});
  Console& console = smart.console();
  console.Clear();
  console.SetColours(12, 3);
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
  SmartConsole smart(25, 80, true, Cell{'x', 4, 6});
  Console& console = smart.console();
  console.Clear();
  console.SetColours(10, 1);
  console.Print("Kestrel v1.5 banner", true);
  console.Flush();
  const size_t before = smart.Replay();
  for (int pass = 1; pass <= kUsers; ++pass) {
    console.MoveCursor(5, 1);
    console.SetColours(1, 0);
    console.Print("Sorting Record", false);
    console.SetColours(3, 0);
    console.Print(CountText(pass), false);
    console.SetColours(1, 0);
    console.Print("out of", false);
    console.SetColours(3, 0);
    console.Print(CountText(kUsers), true);
    const int blue = 20 * pass / kUsers;
    console.MoveCursor(5, 30);
    console.SetColours(1, 0);
    console.Print(std::string(blue, '\xB0'), false);
    console.SetColours(7, 0);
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

}  // namespace
}  // namespace kestrel
