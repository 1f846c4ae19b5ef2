#include "console/cell_mirror.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "common/cp437.h"

namespace kestrel {

// Rows are compared with memcmp before cell by cell.
static_assert(std::has_unique_object_representations_v<Cell>);

CellMirror::CellMirror(Terminal* terminal, int rows, int columns)
    : terminal_(terminal),
      colour_(terminal->ColourAllowed()),
      rows_(rows),
      columns_(columns),
      shown_(rows, columns),
      characters_(static_cast<size_t>(columns)),
      attributes_(static_cast<size_t>(columns)) {}

bool CellMirror::Same(const Cell& a, const Cell& b) const {
  return colour_ ? a == b : a.byte == b.byte;
}

void CellMirror::EraseRows(DosColour foreground, DosColour background) {
  shown_.FillRows(1, rows_ - 1, Cell{' ', foreground, background});
  for (int row = 1; row < rows_; ++row) SendShown(row, 1, columns_);
}

void CellMirror::Show(const ScreenGrid& screen, int cursor_row, int cursor_column) {
  for (int row = 1; row < rows_; ++row) {
    const Cell* wanted = screen.Row(row);
    Cell* shown = shown_.Row(row);
    if (std::memcmp(wanted, shown, columns_ * sizeof(Cell)) == 0) continue;
    int start = 0;
    while (start < columns_) {
      if (Same(wanted[start], shown[start])) {
        ++start;
        continue;
      }
      // The run ends after its last change that no wide gap follows.
      int end = start + 1;
      for (int next = end; next < columns_ && next - end < kLargestGapSentAlong; ++next) {
        if (!Same(wanted[next], shown[next])) end = next + 1;
      }
      std::copy(wanted + start, wanted + end, shown + start);
      SendShown(row, start + 1, end - start);
      start = end;
    }
  }
  PlaceCursor(cursor_row, cursor_column);
  terminal_->Flush();
}

void CellMirror::Finish(int cursor_row, int cursor_column) {
  cursor_row_ = 0;  // placed again, whatever else moved it meanwhile
  PlaceCursor(cursor_row, cursor_column);
  terminal_->Flush();
}

void CellMirror::SendShown(int row, int column, int count) {
  const Cell* cell = &shown_.At(row, column);
  for (int i = 0; i < count; ++i) {
    // Every CP437 glyph lies in the Basic Multilingual Plane: one UTF-16 unit.
    characters_[i] = static_cast<char16_t>(Cp437ToUnicode(cell[i].byte));
    attributes_[i] = colour_ ? static_cast<uint8_t>(cell[i].background << 4 | cell[i].foreground)
                             : kPlainAttribute;
  }
  terminal_->WriteCells(row, column, characters_.data(), attributes_.data(), count);
}

void CellMirror::PlaceCursor(int row, int column) {
  if (row == cursor_row_ && column == cursor_column_) return;
  terminal_->PlaceCursor(row, column);
  cursor_row_ = row;
  cursor_column_ = column;
}

}  // namespace kestrel
