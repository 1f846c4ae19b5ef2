// TerminalMirror: keeps a smart terminal showing the console's screen.
//
// The mirror remembers what the terminal shows: every cell, the terminal's
// cursor while it is known and the colours it has selected. Given the
// console's screen it sends only the cells that differ, reaching each with
// the shortest of an absolute cursor position, relative cursor moves, a
// carriage return or the rewriting of a few cells already shown.
// Guarantees of everything it sends:
//  - characters are the UTF-8 of their CP437 glyphs; the only control bytes
//    are ESC and CR (no line feed, so nothing ever scrolls);
//  - the bottom row is never written, erased or moved onto for writing;
//  - with colour not allowed there is no colour sequence at all, and
//    colours are not compared;
//  - after a cell in the last column is written the cursor is taken as
//    unknown (the terminal may hold a pending wrap): an absolute position
//    follows.
// Cells the mirror never wrote are taken to show blanks in light grey on
// black.
#ifndef KESTREL_CONSOLE_TERMINAL_MIRROR_H_
#define KESTREL_CONSOLE_TERMINAL_MIRROR_H_

#include <cstdint>
#include <string>

#include "common/dos_colour.h"
#include "console/screen_grid.h"
#include "console/screen_mirror.h"
#include "platform/terminal.h"

namespace kestrel {

class TerminalMirror : public ScreenMirror {
 public:
  // A mirror of a rows x columns screen whose cursor and colours are not
  // known yet. REQUIRES: terminal outlives the mirror; rows >= 2, columns >= 1.
  TerminalMirror(Terminal* terminal, int rows, int columns);
  TerminalMirror(const TerminalMirror&) = delete;
  TerminalMirror& operator=(const TerminalMirror&) = delete;

  // Queues the erasing of rows 1 to rows - 1 in the given colours and takes
  // them as showing blanks in those colours. Does not flush.
  // REQUIRES: background <= kLightGrey.
  void EraseRows(DosColour foreground, DosColour background) override;

  // Sends the cells of screen that differ from what the terminal shows,
  // puts the terminal's cursor at cursor_row, cursor_column and flushes.
  // REQUIRES: screen is rows x columns, its backgrounds at most kLightGrey;
  // 1 <= cursor_row < rows, 1 <= cursor_column <= columns.
  void Show(const ScreenGrid& screen, int cursor_row, int cursor_column) override;

  // Resets the terminal's attributes (when colour is allowed), puts its
  // cursor at cursor_row, cursor_column and flushes. Cells keep what they
  // show. REQUIRES: as for Show.
  void Finish(int cursor_row, int cursor_column) override;

 private:
  // What the mirror compares: the whole cell, or the byte alone without colour.
  bool Same(const Cell& a, const Cell& b) const;
  // Appends the cheapest way from the terminal's cursor to row, column.
  void MoveTo(int row, int column);
  // Appends the cheapest way along the row from column from to column to.
  void AppendAlongRow(int row, int from, int to, std::string* out) const;
  // Appends the shown cells from..to-1 of the row when that is possible in
  // the selected colours and shorter than limit bytes; tells whether it did.
  bool AppendRewrite(int row, int from, int to, size_t limit, std::string* out) const;
  // Appends the colour sequence for the parts that change.
  void SelectColours(DosColour foreground, DosColour background);

  Terminal* terminal_;
  const bool colour_;
  const int rows_;
  const int columns_;
  ScreenGrid shown_;    // what the terminal shows
  int cursor_row_ = 0;  // 0: the terminal's cursor is not known
  int cursor_column_ = 0;
  int foreground_ = -1;  // -1: the selected colours are not known, else a DosColour
  int background_ = -1;
  uint8_t glyph_length_[256];  // UTF-8 bytes of each byte's glyph
  std::string out_;            // what the current operation sends
};

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_TERMINAL_MIRROR_H_
