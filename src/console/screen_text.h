// ScreenText: the console screen as plain UTF-8 text, what a run that does
// not go to a terminal leaves in its log.
//
// Rows 1 to the last row that holds a visible character, each with its
// trailing blanks removed and ending in a line feed; every byte is shown by
// its CP437 glyph, so the text holds no control byte but the line feeds and
// no escape sequence.
#ifndef KESTREL_CONSOLE_SCREEN_TEXT_H_
#define KESTREL_CONSOLE_SCREEN_TEXT_H_

#include <string>
#include <vector>

#include "console/console.h"

namespace kestrel {

// The plain text of a screen of rows x columns cells stored row by row.
// Bytes 32 and 0 both show as a blank. Colours are not shown.
// REQUIRES: cells.size() == rows * columns.
std::string ScreenText(const std::vector<Cell>& cells, int rows, int columns);

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_SCREEN_TEXT_H_
