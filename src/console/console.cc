#include "console/console.h"

#include <algorithm>

#include "console/screen_text.h"
#include "console/terminal_mirror.h"

namespace kestrel {

namespace {

// The DOS screen, used when the terminal reports a size with no row above
// the bottom one or no column.
constexpr int kDefaultRows = 25;
constexpr int kDefaultColumns = 80;

}  // namespace

Console::Console(Terminal* terminal) : terminal_(terminal) {
  rows_ = terminal->Rows();
  columns_ = terminal->Columns();
  if (rows_ < 2 || columns_ < 1) {
    rows_ = kDefaultRows;
    columns_ = kDefaultColumns;
  }
  cells_.assign(static_cast<size_t>(rows_) * columns_, Cell{});
  if (terminal->IsSmart()) mirror_ = std::make_unique<TerminalMirror>(terminal, rows_, columns_);
}

Console::~Console() { Finish(); }

void Console::Clear() {
  const Cell blank{' ', static_cast<uint8_t>(foreground_), static_cast<uint8_t>(background_)};
  std::fill(cells_.begin(), cells_.end() - columns_, blank);
  cursor_row_ = 1;
  cursor_column_ = 1;
  if (mirror_) mirror_->EraseRows(foreground_, background_);
}

void Console::SetColours(int foreground, int background) {
  foreground_ = foreground;
  background_ = background;
}

void Console::MoveCursor(int row, int column) {
  cursor_row_ = std::clamp(row, 1, rows_ - 1);
  cursor_column_ = std::clamp(column, 1, columns_);
}

void Console::Print(std::string_view text, bool line_end) {
  for (char byte : text) {
    CellAt(cursor_row_, cursor_column_) = {static_cast<uint8_t>(byte),
                                           static_cast<uint8_t>(foreground_),
                                           static_cast<uint8_t>(background_)};
    if (cursor_column_ < columns_) {
      ++cursor_column_;
    } else {
      NextRow();
    }
  }
  if (line_end) NextRow();
}

void Console::Flush() {
  if (mirror_) mirror_->Show(cells_, cursor_row_, cursor_column_);
}

void Console::Finish() {
  if (finished_) return;
  finished_ = true;
  if (mirror_) {
    Flush();
    mirror_->Finish(cursor_row_, cursor_column_);
  } else {
    terminal_->Write(ScreenText(cells_, rows_, columns_));
    terminal_->Flush();
  }
}

const Cell& Console::At(int row, int column) const {
  return cells_[static_cast<size_t>(row - 1) * columns_ + (column - 1)];
}

Cell& Console::CellAt(int row, int column) {
  return cells_[static_cast<size_t>(row - 1) * columns_ + (column - 1)];
}

std::string Console::RowText(int row) const {
  const Cell* cell = &At(row, 1);
  int length = columns_;
  while (length > 0 && cell[length - 1].byte == ' ') --length;
  std::string text(static_cast<size_t>(length), ' ');
  for (int column = 0; column < length; ++column) {
    text[column] = static_cast<char>(cell[column].byte);
  }
  return text;
}

void Console::NextRow() {
  cursor_column_ = 1;
  if (cursor_row_ < rows_ - 1) {
    ++cursor_row_;
  } else {
    ScrollUp();
  }
}

void Console::ScrollUp() {
  const auto last = cells_.end() - columns_;  // the bottom row stays
  std::copy(cells_.begin() + columns_, last, cells_.begin());
  const Cell blank{' ', static_cast<uint8_t>(foreground_), static_cast<uint8_t>(background_)};
  std::fill(last - columns_, last, blank);
}

}  // namespace kestrel
