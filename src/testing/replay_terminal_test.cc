#include "testing/replay_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dos_colour.h"
#include "console/screen_grid.h"

namespace kestrel {
namespace {

constexpr int kRows = 5;
constexpr int kColumns = 10;
const Cell kAbove{'.', kLightGrey, kBlack};
const Cell kBottom{'#', kMagenta, kGreen};
constexpr DosColour kUnknown = ReplayTerminal::kUnknownColour;

struct ShownCell {
  int row;
  int column;
  Cell cell;
};

struct CleanCase {
  const char* name;
  const char* bytes;
  int row;  // where the cursor ends
  int column;
  bool wrap_pending;
  std::vector<ShownCell> cells;  // cells the bytes must leave as listed
};

// Sequences as ECMA-48 defines them, with no fault noted.
TEST(ReplayTerminalTest, ActsOnWhatItUnderstands) {
  const CleanCase cases[] = {
      {"nothing: no cursor, the rows as they were",
       "",
       0,
       0,
       false,
       {{1, 1, kAbove}, {4, 10, kAbove}, {5, 1, kBottom}, {5, 10, kBottom}}},
      {"CUP", "\x1b[3;7H", 3, 7, false, {}},
      {"CUP with nothing is 1,1", "\x1b[3;7H\x1b[H", 1, 1, false, {}},
      {"CUP with the row left out", "\x1b[;4H", 1, 4, false, {}},
      {"CUP with the column left out", "\x1b[4H", 4, 1, false, {}},
      {"CUU", "\x1b[4;5H\x1b[3A", 1, 5, false, {}},
      {"CUD with the count left out", "\x1b[1;5H\x1b[B", 2, 5, false, {}},
      {"CUF", "\x1b[2;5H\x1b[5C", 2, 10, false, {}},
      {"CUB", "\x1b[2;5H\x1b[4D", 2, 1, false, {}},
      {"CR", "\x1b[3;6H\r", 3, 1, false, {}},
      {"characters at the cursor in the colours selected: 31 red, 44 blue",
       "\x1b[0;31;44m\x1b[2;3Hab",
       2,
       5,
       false,
       {{2, 3, {'a', kRed, kBlue}}, {2, 4, {'b', kRed, kBlue}}, {2, 5, kAbove}}},
      {"34 blue on 41 red", "\x1b[34;41m\x1b[Hx", 1, 2, false, {{1, 1, {'x', kBlue, kRed}}}},
      {"33 brown on 46 cyan", "\x1b[33;46m\x1b[Hx", 1, 2, false, {{1, 1, {'x', kBrown, kCyan}}}},
      {"90-97 the bright foregrounds",
       "\x1b[H\x1b[94;40mx\x1b[93mx\x1b[90mx\x1b[97;47mx",
       1,
       5,
       false,
       {{1, 1, {'x', kLightBlue, kBlack}},
        {1, 2, {'x', kYellow, kBlack}},
        {1, 3, {'x', kDarkGrey, kBlack}},
        {1, 4, {'x', kWhite, kLightGrey}}}},
      {"a reset, with 0 or nothing, forgets both colours",
       "\x1b[32;42m\x1b[H\x1b[mx\x1b[35;43m\x1b[0mx",
       1,
       3,
       false,
       {{1, 1, {'x', kUnknown, kUnknown}}, {1, 2, {'x', kUnknown, kUnknown}}}},
      {"parameters act in order",
       "\x1b[31;41m\x1b[0;32m\x1b[Hx",
       1,
       2,
       false,
       {{1, 1, {'x', kGreen, kUnknown}}}},
      {"UTF-8 glyphs of one to three bytes become their CP437 bytes",
       "\x1b[H\xE2\x98\xBA\xE2\x96\x91\xC3\xA9\xE2\x86\x90 ",
       1,
       6,
       false,
       {{1, 1, {0x01, kUnknown, kUnknown}},
        {1, 2, {0xB0, kUnknown, kUnknown}},
        {1, 3, {0x82, kUnknown, kUnknown}},
        {1, 4, {0x1B, kUnknown, kUnknown}},
        {1, 5, {' ', kUnknown, kUnknown}}}},
      {"EL 2 blanks the cursor's row in the current colours, the cursor stays",
       "\x1b[0;93;44m\x1b[2;4H\x1b[2K",
       2,
       4,
       false,
       {{1, 1, kAbove},
        {2, 1, {' ', kYellow, kBlue}},
        {2, 10, {' ', kYellow, kBlue}},
        {3, 1, kAbove}}},
      {"the last column leaves a wrap pending",
       "\x1b[2;10Hz",
       2,
       10,
       true,
       {{2, 10, {'z', kUnknown, kUnknown}}, {3, 1, kAbove}}},
      {"a CUP ends a wrap pending",
       "\x1b[2;10Hz\x1b[3;1Hy",
       3,
       2,
       false,
       {{3, 1, {'y', kUnknown, kUnknown}}}},
  };
  for (const CleanCase& test : cases) {
    SCOPED_TRACE(test.name);
    ReplayTerminal terminal(kRows, kColumns, kAbove, kBottom);
    terminal.Feed(test.bytes);
    EXPECT_EQ(terminal.faults(), "");
    EXPECT_EQ(terminal.row(), test.row);
    EXPECT_EQ(terminal.column(), test.column);
    EXPECT_EQ(terminal.wrap_pending(), test.wrap_pending);
    for (const ShownCell& shown : test.cells) {
      const Cell& cell = terminal.At(shown.row, shown.column);
      EXPECT_EQ(cell, shown.cell) << "cell " << shown.row << "," << shown.column << " shows "
                                  << int{cell.byte} << " in " << int{cell.foreground} << " on "
                                  << int{cell.background};
    }
  }
}

// Everything a careful sender must not send is noted as a fault.
TEST(ReplayTerminalTest, NotesEveryFault) {
  const struct {
    const char* name;
    const char* bytes;
    const char* fault;
  } cases[] = {
      {"a line feed", "\x1b[H\n", "raw control byte 10"},
      {"a tab", "\x1b[H\t", "raw control byte 9"},
      {"DEL", "\x1b[H\x7f", "raw control byte 127"},
      {"CUP below the screen", "\x1b[6H", "CUP off the screen"},
      {"CUP right of the screen", "\x1b[1;11H", "CUP off the screen"},
      {"CUU off the top", "\x1b[2;1H\x1b[2A", "relative move off the screen"},
      {"CUD off the bottom", "\x1b[5;1H\x1b[B", "relative move off the screen"},
      {"CUF past the last column", "\x1b[1;10H\x1b[C", "relative move off the screen"},
      {"CUB before the first column", "\x1b[H\x1b[D", "relative move off the screen"},
      {"a relative move from an unknown position", "\x1b[B",
       "relative move from an unknown position B"},
      {"a relative move with a wrap pending", "\x1b[1;10Hz\x1b[D",
       "relative move from an unknown position D"},
      {"a count of 0", "\x1b[3;3H\x1b[0C", "odd count"},
      {"CR from an unknown position", "\r", "CR from an unknown position"},
      {"CR with a wrap pending", "\x1b[1;10Hz\r", "CR from an unknown position"},
      {"a character from an unknown position", "a",
       "character written from an unknown position or with a wrap pending"},
      {"a character with a wrap pending", "\x1b[1;10Hzy",
       "character written from an unknown position or with a wrap pending"},
      {"a code point that is no CP437 glyph", "\x1b[H\xF0\x9F\x98\x80", "not a CP437 glyph"},
      {"UTF-8 cut short", "\x1b[H\xE2\x96", "broken UTF-8"},
      {"ESC without [", "\x1b(B", "ESC without ["},
      {"an unfinished sequence", "\x1b[3", "unfinished sequence"},
      {"a sequence not understood", "\x1b[H\x1b[J", "sequence J"},
      {"an SGR attribute that is no colour", "\x1b[1m", "SGR 1"},
      {"EL other than 2", "\x1b[H\x1b[K", "EL other than 2K"},
      {"EL on an unknown row", "\x1b[2K", "EL other than 2K or on an unknown row"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ReplayTerminal terminal(kRows, kColumns, kAbove, kBottom);
    terminal.Feed(test.bytes);
    EXPECT_NE(terminal.faults().find(test.fault), std::string::npos) << terminal.faults();
  }
}

TEST(ReplayTerminalTest, CountsColourSequencesAndSeesAReset) {
  ReplayTerminal terminal(kRows, kColumns, kAbove, kBottom);
  EXPECT_TRUE(terminal.colours_reset());
  terminal.Feed("\x1b[31m");
  EXPECT_FALSE(terminal.colours_reset());
  terminal.Feed("\x1b[0;44m");
  EXPECT_TRUE(terminal.colours_reset());
  EXPECT_EQ(terminal.colour_sequences(), 2);
  EXPECT_EQ(terminal.faults(), "");
}

}  // namespace
}  // namespace kestrel
