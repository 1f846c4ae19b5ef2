// ReplayTerminal: for tests, a small ECMA-48 terminal that replays what was
// sent to a smart terminal and notes everything a careful sender must not
// rely on.
//
// It understands CR, UTF-8 characters whose code points are CP437 glyphs
// (each stored as its CP437 byte), CUP (ESC[r;cH), CUU, CUD, CUF and CUB
// (ESC[nA to ESC[nD), EL 2 (ESC[2K: the row in blanks of the current
// colours) and SGR (ESC[...m with 0 or nothing, 30-37, 90-97 and 40-47,
// taken as DOS colours). Its cursor is not known until a CUP; writing the
// last column leaves a wrap pending, which only a CUP or EL ends.
// Faults, noted and otherwise ignored: any other control byte (line feed
// included), sequence or SGR value; broken UTF-8 or a code point that is no
// CP437 glyph; a CUP or relative move off the screen; a relative move with
// a count of 0 or of more than one parameter; an EL on an unknown row; a
// relative move, CR or character from an unknown position or with a wrap
// pending.
#ifndef KESTREL_TESTING_REPLAY_TERMINAL_H_
#define KESTREL_TESTING_REPLAY_TERMINAL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_colour.h"
#include "console/screen_grid.h"

namespace kestrel {

class ReplayTerminal {
 public:
  // The colour of a cell written, or erased, before any SGR chose one or
  // after an SGR reset: no DOS colour.
  static constexpr DosColour kUnknownColour = static_cast<DosColour>(200);

  // A terminal whose rows above the bottom one show above and whose bottom
  // row shows bottom; its cursor and colours are not known.
  // REQUIRES: rows >= 1, columns >= 1.
  ReplayTerminal(int rows, int columns, const Cell& above, const Cell& bottom);

  // Acts on the bytes as the terminal would, noting each fault.
  // REQUIRES: a sequence or UTF-8 character is not split between two calls.
  void Feed(std::string_view bytes);

  // The cell at row, column (from 1). REQUIRES: inside the screen.
  const Cell& At(int row, int column) const { return screen_.At(row, column); }
  // The cursor's row and column; 0, 0 until a CUP put it somewhere known.
  int row() const { return row_; }
  int column() const { return column_; }
  // The last column was written and no CUP or EL came since.
  bool wrap_pending() const { return wrap_pending_; }
  // How many SGR sequences arrived.
  int colour_sequences() const { return colour_sequences_; }
  // No SGR chose a foreground since the last reset (or ever).
  bool colours_reset() const { return foreground_ == kUnknownColour; }
  // Every fault noted, each followed by "; "; empty when there were none.
  const std::string& faults() const { return faults_; }

 private:
  // The cursor is somewhere known and no wrap is pending.
  bool Known() const { return row_ != 0 && !wrap_pending_; }
  // Notes a fault, keeping the first few hundred characters of them.
  void Fault(const std::string& what);
  // Reads the sequence after ESC at bytes[i]; returns the index after it.
  size_t Sequence(std::string_view bytes, size_t i);
  // Acts on a CSI sequence with its final byte and parameters (-1: left out).
  void Control(char final_byte, const std::vector<int>& parameters);
  // Acts on an SGR sequence's parameters.
  void SelectGraphics(const std::vector<int>& parameters);
  // Decodes the UTF-8 character at bytes[i] and writes its CP437 byte at
  // the cursor; returns the index after it.
  size_t Character(std::string_view bytes, size_t i);

  ScreenGrid screen_;
  std::map<char32_t, uint8_t> glyphs_;  // the CP437 byte of each glyph's code point
  int row_ = 0;                         // 0: not known yet
  int column_ = 0;
  bool wrap_pending_ = false;
  DosColour foreground_ = kUnknownColour;
  DosColour background_ = kUnknownColour;
  int colour_sequences_ = 0;
  std::string faults_;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_REPLAY_TERMINAL_H_
