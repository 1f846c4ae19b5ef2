// ScreenMirror: keeps a smart terminal showing the console's screen, in
// the terminal's own way (escape sequences or cells).
//
// A mirror remembers what the terminal shows and, given the console's
// screen, sends only what differs from it. It never writes, erases or
// scrolls the bottom row. Cells it never wrote are taken to show blanks in
// light grey on black.
#ifndef KESTREL_CONSOLE_SCREEN_MIRROR_H_
#define KESTREL_CONSOLE_SCREEN_MIRROR_H_

#include "common/dos_colour.h"
#include "console/screen_grid.h"

namespace kestrel {

class ScreenMirror {
 public:
  virtual ~ScreenMirror() = default;

  // Queues the erasing of rows 1 to rows - 1 in the given colours and takes
  // them as showing blanks in those colours. Does not flush.
  // REQUIRES: background <= kLightGrey.
  virtual void EraseRows(DosColour foreground, DosColour background) = 0;

  // Sends the cells of screen that differ from what the terminal shows,
  // puts the terminal's cursor at cursor_row, cursor_column and flushes.
  // REQUIRES: screen is the mirror's size, its backgrounds at most
  // kLightGrey; 1 <= cursor_row < rows, 1 <= cursor_column <= columns.
  virtual void Show(const ScreenGrid& screen, int cursor_row, int cursor_column) = 0;

  // Leaves the terminal as the shell should find it after the run: its
  // cursor at cursor_row, cursor_column and its own colours back. Cells keep
  // what they show. Flushes. REQUIRES: as for Show.
  virtual void Finish(int cursor_row, int cursor_column) = 0;
};

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_SCREEN_MIRROR_H_
