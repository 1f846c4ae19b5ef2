#include "console/cell_mirror.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "common/dos_colour.h"
#include "console/console.h"
#include "gtest/gtest.h"
#include "testing/fake_cell_terminal.h"
#include "testing/fake_frame_clock.h"

namespace kestrel {
namespace {

using Call = FakeCellTerminal::Call;

// What the fake console shows before the run: nothing a mirror would send.
constexpr char16_t kOldCharacter = u'.';
constexpr uint8_t kOldAttribute = 0x4E;  // yellow on red

// The fake console shows the model: every cell above the bottom row the
// model's glyph in its attribute (light grey on black without colour), the
// bottom row as before the run, the cursor at the model's; and the console
// was sent cells and cursor places only, each within the contract.
testing::AssertionResult ShowsTheModel(const FakeCellTerminal& terminal, Console& console,
                                       bool colour) {
  if (!terminal.faults().empty()) return testing::AssertionFailure() << terminal.faults();
  for (const Call& call : terminal.taken()) {
    if (call.kind == Call::kBytes) {
      return testing::AssertionFailure() << "bytes sent: " << call.bytes;
    }
  }
  for (int row = 1; row <= console.rows(); ++row) {
    for (int column = 1; column <= console.columns(); ++column) {
      char16_t character = kOldCharacter;
      uint8_t attribute = kOldAttribute;
      if (row < console.rows()) {
        const Cell& cell = console.At(row, column);
        character = static_cast<char16_t>(Cp437ToUnicode(cell.byte));
        attribute = colour ? static_cast<uint8_t>(cell.background * 16 + cell.foreground) : 0x07;
      }
      if (terminal.CharacterAt(row, column) != character ||
          terminal.AttributeAt(row, column) != attribute) {
        return testing::AssertionFailure()
               << "cell " << row << "," << column << " shows U+" << std::hex
               << int{terminal.CharacterAt(row, column)} << " in "
               << int{terminal.AttributeAt(row, column)} << ", wanted U+" << int{character}
               << " in " << int{attribute};
      }
    }
  }
  if (terminal.cursor_row() != console.cursor_row() ||
      terminal.cursor_column() != console.cursor_column()) {
    return testing::AssertionFailure()
           << "cursor at " << terminal.cursor_row() << "," << terminal.cursor_column()
           << ", wanted " << console.cursor_row() << "," << console.cursor_column();
  }
  return testing::AssertionSuccess();
}

// The cell calls taken from the nth call on, as "row,column:text" with the
// text in ASCII (each unit cut to a byte).
std::vector<std::string> CellCallsFrom(const FakeCellTerminal& terminal, size_t first) {
  std::vector<std::string> calls;
  for (size_t i = first; i < terminal.taken().size(); ++i) {
    const Call& call = terminal.taken()[i];
    if (call.kind != Call::kCells) continue;
    std::string text = std::to_string(call.row) + "," + std::to_string(call.column) + ":";
    for (char16_t unit : call.characters) text.push_back(static_cast<char>(unit));
    calls.push_back(text);
  }
  return calls;
}

struct RandomCase {
  int rows;
  int columns;
  bool colour;
};

// Random operations, flushed at random moments, with the console stalling
// and resuming now and then: once the console has taken everything it must
// show exactly the model.
TEST(ConsoleCellsTest, ConsoleShowsTheModelAfterEveryFlush) {
  const RandomCase cases[] = {
      {25, 80, true}, {25, 80, false}, {6, 12, true}, {2, 1, true}, {3, 2, false}, {50, 132, true},
  };
  for (const RandomCase& test : cases) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
      SCOPED_TRACE(testing::Message() << test.rows << "x" << test.columns << " colour "
                                      << test.colour << " seed " << seed);
      std::mt19937 random(seed);
      auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
      };
      FakeFrameClock clock;
      FakeCellTerminal terminal(test.rows, test.columns, test.colour, kOldCharacter, kOldAttribute);
      Console console(&terminal, &clock);
      console.Clear();
      for (int step = 0; step < 300; ++step) {
        const int choice = pick(0, 99);
        if (choice < 3) {
          console.Clear();
        } else if (choice < 20) {
          console.SetColours(static_cast<DosColour>(pick(kBlack, kWhite)),
                             static_cast<DosColour>(pick(kBlack, kLightGrey)));
        } else if (choice < 35) {
          console.MoveCursor(pick(-1, test.rows + 1), pick(-1, test.columns + 1));
        } else if (choice < 75) {
          std::string text(pick(0, 2 * test.columns), ' ');
          for (char& byte : text) {
            const int kind = pick(0, 3);
            byte = static_cast<char>(kind == 0 ? pick(0, 255) : kind == 1 ? ' ' : pick('a', 'e'));
          }
          console.Print(text, pick(0, 3) == 0);
        } else if (choice < 85) {
          clock.Advance(pick(0, 50));
          console.FlushProgress();
        } else if (choice < 88) {
          terminal.Stall();
        } else {
          console.Flush();
          if (terminal.in_flight().empty()) {
            ASSERT_TRUE(ShowsTheModel(terminal, console, test.colour)) << "step " << step;
          }
          if (pick(0, 1) == 0) terminal.Resume();
        }
      }
      terminal.Resume();
      console.Finish();
      ASSERT_TRUE(ShowsTheModel(terminal, console, test.colour));
      EXPECT_EQ(terminal.drains(), 1);
    }
  }
}

// Row 3 shows "abcdefghijklmnopq"; each step changes some cells of it, and
// only the runs of changed cells are sent, equal cells between two changes
// along with them when fewer than eight.
TEST(ConsoleCellsTest, OnlyRunsOfChangedCellsAreSent) {
  const struct {
    const char* name;
    int column;
    const char* text;
    DosColour foreground;
    std::vector<std::string> sent;
  } steps[] = {
      {"the same text again", 1, "abcdefghijklmnopq", kLightGrey, {}},
      {"one cell", 9, "I", kLightGrey, {"3,9:I"}},
      {"two cells with two between", 2, "BcdE", kLightGrey, {"3,2:BcdE"}},
      {"a gap of seven is sent along", 1, "ZBcdEfghY", kLightGrey, {"3,1:ZBcdEfghY"}},
      {"a gap of eight is not", 1, "aBcdEfghYJ", kLightGrey, {"3,1:a", "3,10:J"}},
      {"colours alone are a change", 14, "n", kLightCyan, {"3,14:n"}},
      {"a change at the right edge", 80, "!", kLightGrey, {"3,80:!"}},
  };
  FakeCellTerminal terminal(25, 80, true, kOldCharacter, kOldAttribute);
  Console console(&terminal);
  console.Clear();
  console.MoveCursor(3, 1);
  console.Print("abcdefghijklmnopq", false);
  console.Flush();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const size_t before = terminal.taken().size();
    console.SetColours(step.foreground, kBlack);
    console.MoveCursor(3, step.column);
    console.Print(step.text, false);
    console.Flush();
    EXPECT_EQ(CellCallsFrom(terminal, before), step.sent);
    EXPECT_TRUE(ShowsTheModel(terminal, console, true));
  }
  // Nothing changed, the cursor where it was placed: nothing is sent.
  const size_t before = terminal.taken().size();
  const int flushes = terminal.flushes();
  console.Flush();
  EXPECT_EQ(terminal.taken().size(), before);
  EXPECT_EQ(terminal.flushes(), flushes + 1);
}

// Clearing writes every row above the bottom one whole in the current
// colours; scrolling, a notice on the last row and the end leave the
// bottom row as the console showed it before the run.
TEST(ConsoleCellsTest, TheBottomRowIsNeverWritten) {
  FakeCellTerminal terminal(5, 7, true, kOldCharacter, kOldAttribute);
  Console console(&terminal);
  console.SetColours(kLightGreen, kBlue);
  console.Clear();
  EXPECT_EQ(CellCallsFrom(terminal, 0), std::vector<std::string>{});  // not flushed yet
  console.Flush();
  EXPECT_EQ(CellCallsFrom(terminal, 0),
            (std::vector<std::string>{"1,1:       ", "2,1:       ", "3,1:       ", "4,1:       "}));
  EXPECT_EQ(terminal.AttributeAt(4, 7), 0x1A);  // light green on blue
  for (int line = 0; line < 12; ++line) console.Print("scrolling past the bottom", true);
  console.ShowOnRow(9, "notice", kWhite, kRed);
  console.Finish();
  EXPECT_TRUE(ShowsTheModel(terminal, console, true));
  for (const Call& call : terminal.taken()) EXPECT_LT(call.row, 5) << call.kind;
}

// Without colour every cell is light grey on black, whatever the colours
// set, and a change of colour alone sends nothing.
TEST(ConsoleCellsTest, WithoutColourEveryCellIsGreyOnBlack) {
  FakeCellTerminal terminal(25, 80, false, kOldCharacter, kOldAttribute);
  Console console(&terminal);
  console.SetColours(kLightGreen, kBlue);
  console.Clear();
  console.SetColours(kYellow, kRed);
  console.Print("Kestrel", true);
  console.Flush();
  const size_t before = terminal.taken().size();
  console.SetColours(kWhite, kCyan);
  console.MoveCursor(1, 1);
  console.Print("Kestrel", true);
  console.Flush();
  EXPECT_EQ(terminal.taken().size(), before);
  console.Finish();
  EXPECT_TRUE(ShowsTheModel(terminal, console, false));
  for (const Call& call : terminal.taken()) {
    for (uint8_t attribute : call.attributes) ASSERT_EQ(attribute, 0x07);
  }
}

// Each byte is its CP437 glyph in UTF-16: control bytes as pictures, byte 0
// as a blank, nothing that acts on the console.
TEST(ConsoleCellsTest, BytesAreShownAsTheirCp437Glyphs) {
  const struct {
    uint8_t byte;
    char16_t glyph;
  } cases[] = {
      {0, u' '},        {1, u'\u263A'},   {13, u'\u266A'},  {27, u'\u2190'},
      {'A', u'A'},      {127, u'\u2302'}, {130, u'\u00E9'}, {176, u'\u2591'},
      {196, u'\u2500'}, {219, u'\u2588'}, {255, u'\u00A0'},
  };
  FakeCellTerminal terminal;
  Console console(&terminal);
  console.Clear();
  std::string text;
  for (const auto& test : cases) text.push_back(static_cast<char>(test.byte));
  console.Print(text, false);
  console.Finish();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(terminal.CharacterAt(1, static_cast<int>(i) + 1), cases[i].glyph)
        << int{cases[i].byte};
  }
  EXPECT_TRUE(ShowsTheModel(terminal, console, true));
}

// The cursor is placed where the model's stands after every flush and at
// the end, there once more (something outside the mirror may have moved
// it); the end then drains.
TEST(ConsoleCellsTest, TheCursorIsPlacedAndTheEndPlacesItAgain) {
  FakeCellTerminal terminal;
  Console console(&terminal);
  console.Clear();
  console.Print("banner", true);
  console.Flush();
  ASSERT_FALSE(terminal.taken().empty());
  EXPECT_EQ(terminal.taken().back().kind, Call::kCursor);
  EXPECT_EQ(terminal.cursor_row(), 2);
  EXPECT_EQ(terminal.cursor_column(), 1);
  console.MoveCursor(7, 30);
  console.Flush();
  EXPECT_EQ(terminal.taken().back().kind, Call::kCursor);
  EXPECT_EQ(terminal.taken().back().row, 7);
  EXPECT_EQ(terminal.taken().back().column, 30);
  const size_t before = terminal.taken().size();
  console.Finish();
  ASSERT_EQ(terminal.taken().size(), before + 1);
  EXPECT_EQ(terminal.taken().back().kind, Call::kCursor);
  EXPECT_EQ(terminal.taken().back().row, 7);
  EXPECT_EQ(terminal.taken().back().column, 30);
  EXPECT_EQ(terminal.drains(), 1);
}

// On a console that takes nothing (a mouse selection pauses it) progress
// frames are left out, not queued; urgent output goes; once it resumes it
// shows the final screen.
TEST(ConsoleCellsTest, AStalledConsoleIsSentNoProgressFramesBehindThePrevious) {
  FakeFrameClock clock;
  FakeCellTerminal terminal;
  Console console(&terminal, &clock);
  console.Clear();
  console.Print("banner", true);
  console.Flush();
  terminal.Stall();
  for (int pass = 1; pass <= 1000; ++pass) {
    clock.Advance(10);
    console.MoveCursor(5, 1);
    console.Print("Pass " + std::to_string(pass), true);
    console.FlushProgress();
  }
  // One frame went (pass 4, 40 ms in) before the console was seen not to
  // take it: its changed cells and the cursor.
  ASSERT_EQ(terminal.in_flight().size(), 2u);
  EXPECT_EQ(terminal.in_flight()[0].characters, u"Pass 4");
  EXPECT_EQ(terminal.in_flight()[1].kind, Call::kCursor);
  console.Print("*Break*", true);
  console.Flush();
  EXPECT_EQ(terminal.in_flight().size(), 5u);  // pass 1000, *Break*, the cursor
  console.Finish();
  terminal.Resume();
  EXPECT_TRUE(ShowsTheModel(terminal, console, true));
}

}  // namespace
}  // namespace kestrel
