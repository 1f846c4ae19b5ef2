// CellMirror: keeps a terminal that shows cells (a Windows console) showing
// the console's screen.
//
// The mirror remembers every cell the terminal shows and where it placed
// the terminal's cursor. Given the console's screen it sends, row by row,
// the runs of cells that differ (a few equal cells between two changes are
// sent along, so a row takes few calls), each cell as the UTF-16 of its
// CP437 glyph and its DOS attribute, background << 4 | foreground.
// Guarantees of everything it sends:
//  - nothing but WriteCells, PlaceCursor and Flush reaches the terminal:
//    no byte, so no escape sequence and no control character;
//  - the bottom row is never written;
//  - with colour not allowed every cell is light grey on black (0x07), and
//    colours are not compared.
// Cells the mirror never wrote are taken to show blanks in light grey on
// black.
#ifndef KESTREL_CONSOLE_CELL_MIRROR_H_
#define KESTREL_CONSOLE_CELL_MIRROR_H_

#include <cstdint>
#include <vector>

#include "common/dos_colour.h"
#include "console/screen_grid.h"
#include "console/screen_mirror.h"
#include "platform/terminal.h"

namespace kestrel {

class CellMirror : public ScreenMirror {
 public:
  // Unchanged cells between two changes of a row are sent along when there
  // are fewer than this many: cheaper than a call of their own.
  static constexpr int kLargestGapSentAlong = 8;
  // The attribute of every cell when colour is not allowed.
  static constexpr uint8_t kPlainAttribute = kLightGrey;

  // A mirror of a rows x columns screen whose cursor is not known yet.
  // REQUIRES: terminal shows cells and outlives the mirror; rows >= 2,
  // columns >= 1, neither larger than the terminal's.
  CellMirror(Terminal* terminal, int rows, int columns);
  CellMirror(const CellMirror&) = delete;
  CellMirror& operator=(const CellMirror&) = delete;

  // As ScreenMirror says: every row above the bottom one is written whole.
  void EraseRows(DosColour foreground, DosColour background) override;
  void Show(const ScreenGrid& screen, int cursor_row, int cursor_column) override;
  // Places the cursor at cursor_row, cursor_column and flushes; the
  // terminal puts its own colours back when it is destroyed.
  void Finish(int cursor_row, int cursor_column) override;

 private:
  // What the mirror compares: the whole cell, or the byte alone without colour.
  bool Same(const Cell& a, const Cell& b) const;
  // Queues count cells of row from column on as the mirror holds them.
  void SendShown(int row, int column, int count);
  // Queues the cursor's placing unless it is known to stand there already.
  void PlaceCursor(int row, int column);

  Terminal* terminal_;
  const bool colour_;
  const int rows_;
  const int columns_;
  ScreenGrid shown_;    // what the terminal shows
  int cursor_row_ = 0;  // 0: the terminal's cursor is not known
  int cursor_column_ = 0;
  std::vector<char16_t> characters_;  // one run's, handed to WriteCells
  std::vector<uint8_t> attributes_;
};

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_CELL_MIRROR_H_
