// ScreenGrid: a text screen of rows x columns character cells, each a
// code-page byte in a DOS foreground and background colour.
//
// Rows and columns count from 1, as the console's cursor does. The cells
// are stored row by row, so each row's cells are contiguous: a row can be
// compared, copied or filled as one block.
#ifndef KESTREL_CONSOLE_SCREEN_GRID_H_
#define KESTREL_CONSOLE_SCREEN_GRID_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/dos_colour.h"

namespace kestrel {

// One character cell: a blank in light grey on black unless set.
struct Cell {
  uint8_t byte = ' ';
  DosColour foreground = kLightGrey;
  DosColour background = kBlack;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class ScreenGrid {
 public:
  // A screen of rows x columns cells, each one fill.
  // REQUIRES: rows >= 1, columns >= 1.
  ScreenGrid(int rows, int columns, const Cell& fill = Cell{})
      : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows) * columns, fill) {}

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // The cell at row, column. REQUIRES: 1 <= row <= rows(), 1 <= column <= columns().
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  Cell& At(int row, int column) { return cells_[Index(row, column)]; }
  // The row's first cell; its columns() cells follow it, then the next row's.
  // REQUIRES: 1 <= row <= rows().
  const Cell* Row(int row) const { return &cells_[Index(row, 1)]; }
  Cell* Row(int row) { return &cells_[Index(row, 1)]; }

  // Sets every cell of rows first_row to last_row to cell.
  // REQUIRES: 1 <= first_row <= last_row <= rows().
  void FillRows(int first_row, int last_row, const Cell& cell) {
    std::fill(Row(first_row), Row(last_row) + columns_, cell);
  }

 private:
  // Where the cell at row, column is in cells_.
  size_t Index(int row, int column) const {
    return static_cast<size_t>(row - 1) * columns_ + static_cast<size_t>(column - 1);
  }

  int rows_;
  int columns_;
  std::vector<Cell> cells_;  // row by row
};

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_SCREEN_GRID_H_
