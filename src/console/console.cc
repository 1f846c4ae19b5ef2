#include "console/console.h"

#include <algorithm>
#include <new>

#include "console/cell_mirror.h"
#include "console/screen_text.h"
#include "console/terminal_mirror.h"

namespace kestrel {

namespace {

// The terminal's size, each dimension at most Console::kLargestSide, or
// the DOS screen's when the terminal's has no row above the bottom one or
// no column.
ScreenGrid ScreenFor(const Terminal& terminal) {
  const int rows = terminal.Rows();
  const int columns = terminal.Columns();
  if (rows < 2 || columns < 1) return ScreenGrid(kDosRows, kDosColumns);
  return ScreenGrid(std::min(rows, Console::kLargestSide),
                    std::min(columns, Console::kLargestSide));
}

}  // namespace

Console::Console(Terminal* terminal, FrameClock* clock)
    : terminal_(terminal),
      clock_(clock != nullptr ? clock : &SteadyFrameClock()),
      screen_(ScreenFor(*terminal)) {
  if (terminal->IsSmart()) {
    if (terminal->ShowsCells()) {
      mirror_ = std::make_unique<CellMirror>(terminal, screen_.rows(), screen_.columns());
    } else {
      mirror_ = std::make_unique<TerminalMirror>(terminal, screen_.rows(), screen_.columns());
    }
    last_frame_ = clock_->Milliseconds();
  }
}

Console::~Console() {
  // A destructor must not throw: with no memory left for the final screen
  // the terminal keeps what it was last sent.
  try {
    Finish();
  } catch (const std::bad_alloc&) {
    mirror_.reset();
  }
}

void Console::Clear() {
  MakeHeldDraws();
  screen_.FillRows(1, rows() - 1, Blank());
  cursor_row_ = 1;
  cursor_column_ = 1;
  plain_rows_written_ = 0;  // plain text cannot erase: the new rows follow
  if (mirror_) mirror_->EraseRows(foreground_, background_);
}

void Console::SetColours(DosColour foreground, DosColour background) {
  MakeHeldDraws();
  foreground_ = foreground;
  background_ = background;
}

void Console::MoveCursor(int row, int column) {
  MakeHeldDraws();
  cursor_row_ = std::clamp(row, 1, rows() - 1);
  cursor_column_ = std::clamp(column, 1, columns());
}

template <typename CellByte>
void Console::PrintCells(size_t count, CellByte cell_byte) {
  size_t done = 0;
  while (done < count) {
    // The cells up to the right edge are one run; reaching the edge wraps.
    const size_t room = static_cast<size_t>(columns()) + 1 - static_cast<size_t>(cursor_column_);
    const size_t run = std::min(room, count - done);
    Cell* cell = &screen_.At(cursor_row_, cursor_column_);
    for (size_t i = 0; i < run; ++i) {
      cell[i] = Cell{static_cast<uint8_t>(cell_byte(done + i)), foreground_, background_};
    }
    done += run;
    if (run < room) {
      cursor_column_ += static_cast<int>(run);
    } else {
      NextRow();
    }
  }
}

void Console::Print(std::string_view text, bool line_end) {
  MakeHeldDraws();
  PrintCells(text.size(), [text](size_t i) { return text[i]; });
  if (line_end) NextRow();
}

void Console::PrintRepeated(char byte, int count) {
  MakeHeldDraws();
  PrintCells(static_cast<size_t>(count), [byte](size_t) { return byte; });
}

Console::SavedRow Console::ShowOnRow(int row, std::string_view text, DosColour foreground,
                                     DosColour background) {
  MakeHeldDraws();
  SavedRow saved;
  saved.row = std::clamp(row, 1, rows() - 1);
  Cell* cells = screen_.Row(saved.row);
  saved.cells.assign(cells, cells + columns());
  for (int column = 0; column < columns(); ++column) {
    const size_t at = static_cast<size_t>(column);
    cells[column] =
        Cell{static_cast<uint8_t>(at < text.size() ? text[at] : ' '), foreground, background};
  }
  Flush();
  return saved;
}

void Console::RestoreRow(const SavedRow& saved) {
  MakeHeldDraws();
  std::copy(saved.cells.begin(), saved.cells.end(), screen_.Row(saved.row));
  Flush();
}

void Console::Flush() {
  MakeHeldDraws();
  if (mirror_) Show();
}

void Console::FlushForKeyWait() {
  MakeHeldDraws();
  if (mirror_) {
    Show();
  } else if (terminal_->IsInteractive()) {
    // Plain text only adds lines: the rows written now are left out later.
    terminal_->Write(ScreenText(screen_, plain_rows_written_ + 1));
    plain_rows_written_ = std::max(plain_rows_written_, LastVisibleRow(screen_));
    terminal_->Flush();
  }
}

void Console::FlushProgressFrame() {
  if (clock_->Milliseconds() - last_frame_ < kFrameMilliseconds) return;
  if (!terminal_->OutputTaken()) return;
  MakeHeldDraws();
  Show();
}

void Console::Show() {
  mirror_->Show(screen_, cursor_row_, cursor_column_);
  last_frame_ = clock_->Milliseconds();
}

void Console::Finish() {
  MakeHeldDraws();
  if (finished_) return;
  finished_ = true;
  if (mirror_) {
    Flush();
    mirror_->Finish(cursor_row_, cursor_column_);
  } else {
    terminal_->Write(ScreenText(screen_, plain_rows_written_ + 1));
    terminal_->Flush();
  }
  terminal_->Drain();
}

std::string Console::RowText(int row) {
  MakeHeldDraws();
  const Cell* cell = screen_.Row(row);
  int length = columns();
  while (length > 0 && cell[length - 1].byte == ' ') --length;
  std::string text(static_cast<size_t>(length), ' ');
  for (int column = 0; column < length; ++column) {
    text[column] = static_cast<char>(cell[column].byte);
  }
  return text;
}

void Console::NextRow() {
  cursor_column_ = 1;
  if (cursor_row_ < rows() - 1) {
    ++cursor_row_;
  } else {
    ScrollUp();
  }
}

void Console::ScrollUp() {
  // The bottom row stays; rows 2 .. rows-1 move up by one.
  std::copy(screen_.Row(2), screen_.Row(rows()), screen_.Row(1));
  screen_.FillRows(rows() - 1, rows() - 1, Blank());
  plain_rows_written_ = std::max(plain_rows_written_ - 1, 0);
}

}  // namespace kestrel
