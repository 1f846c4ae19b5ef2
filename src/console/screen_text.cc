#include "console/screen_text.h"

#include "common/cp437.h"

namespace kestrel {

namespace {

// Byte 0 shows as a blank too, so it ends a row's text and a screen's rows
// the same way byte 32 does.
bool IsBlank(const Cell& cell) { return cell.byte == ' ' || cell.byte == 0; }

// The number of cells of a row up to and including its last visible one.
int VisibleLength(const Cell* row, int columns) {
  int length = columns;
  while (length > 0 && IsBlank(row[length - 1])) --length;
  return length;
}

}  // namespace

int LastVisibleRow(const ScreenGrid& screen) {
  int last_row = screen.rows();
  while (last_row > 0 && VisibleLength(screen.Row(last_row), screen.columns()) == 0) --last_row;
  return last_row;
}

std::string ScreenText(const ScreenGrid& screen, int first_row) {
  const int columns = screen.columns();
  const int last_row = LastVisibleRow(screen);
  std::string text;
  for (int row = first_row; row <= last_row; ++row) {
    const Cell* cell = screen.Row(row);
    const int length = VisibleLength(cell, columns);
    for (int column = 0; column < length; ++column) AppendCp437AsUtf8(cell[column].byte, &text);
    text.push_back('\n');
  }
  return text;
}

}  // namespace kestrel
