// ScreenText: the console screen as plain UTF-8 text, what a run that does
// not go to a smart terminal writes.
//
// Rows 1 (or a later first row) to the last row that holds a visible
// character, each with its trailing blanks removed and ending in a line
// feed; every byte is shown by its CP437 glyph, so the text holds no
// control byte but the line feeds and no escape sequence.
#ifndef KESTREL_CONSOLE_SCREEN_TEXT_H_
#define KESTREL_CONSOLE_SCREEN_TEXT_H_

#include <string>

#include "console/screen_grid.h"

namespace kestrel {

// The plain text of the screen, as above, from first_row on: empty when no
// row from there on holds a visible character. Bytes 32 and 0 both show as
// a blank. Colours are not shown. REQUIRES: first_row >= 1.
std::string ScreenText(const ScreenGrid& screen, int first_row = 1);

// The last row that holds a visible character, or 0 when none does.
int LastVisibleRow(const ScreenGrid& screen);

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_SCREEN_TEXT_H_
