#include "console/terminal_mirror.h"

#include <charconv>
#include <cstring>
#include <type_traits>

#include "common/cp437.h"

namespace kestrel {

namespace {

// Rows are compared with memcmp before cell by cell.
static_assert(std::has_unique_object_representations_v<Cell>);

constexpr char kEscape[] = "\x1b[";

void AppendNumber(int value, std::string* out) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out->append(digits, end);
}

// CUP, the parameters left out where they are 1: "ESC[H", "ESC[5H",
// "ESC[;30H", "ESC[5;30H".
void AppendPosition(int row, int column, std::string* out) {
  out->append(kEscape);
  if (row > 1) AppendNumber(row, out);
  if (column > 1) {
    out->push_back(';');
    AppendNumber(column, out);
  }
  out->push_back('H');
}

// CUU, CUD, CUF or CUB by count (final byte A, B, C or D), the count left
// out when it is 1. REQUIRES: count >= 1.
void AppendRelative(char final_byte, int count, std::string* out) {
  out->append(kEscape);
  if (count > 1) AppendNumber(count, out);
  out->push_back(final_byte);
}

// The ECMA-48 colour (0-7) of each dark DOS colour, indexed by it. The
// DOS palette counts blue as bit 0 and red as bit 2, ECMA-48 the other way
// round; brown is ECMA-48 yellow, which terminals show as brown or dark
// yellow.
constexpr int kSgrColour[kLightGrey + 1] = {
    0,  // kBlack
    4,  // kBlue
    2,  // kGreen
    6,  // kCyan
    1,  // kRed
    5,  // kMagenta
    3,  // kBrown
    7,  // kLightGrey
};

// 30-37 for the dark colours, 90-97 for the bright ones (kDarkGrey on).
int ForegroundCode(DosColour colour) {
  return (colour < kDarkGrey ? 30 : 90) + kSgrColour[colour & kLightGrey];
}
// 40-47.
int BackgroundCode(DosColour colour) { return 40 + kSgrColour[colour]; }

}  // namespace

TerminalMirror::TerminalMirror(Terminal* terminal, int rows, int columns)
    : terminal_(terminal),
      colour_(terminal->ColourAllowed()),
      rows_(rows),
      columns_(columns),
      shown_(rows, columns) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string glyph;
    AppendCp437AsUtf8(static_cast<uint8_t>(byte), &glyph);
    glyph_length_[byte] = static_cast<uint8_t>(glyph.size());
  }
}

bool TerminalMirror::Same(const Cell& a, const Cell& b) const {
  return colour_ ? a == b : a.byte == b.byte;
}

void TerminalMirror::EraseRows(DosColour foreground, DosColour background) {
  out_.clear();
  if (colour_) SelectColours(foreground, background);
  for (int row = 1; row < rows_; ++row) {
    AppendPosition(row, 1, &out_);
    out_.append("\x1b[2K");
  }
  shown_.FillRows(1, rows_ - 1, Cell{' ', foreground, background});
  cursor_row_ = rows_ - 1;
  cursor_column_ = 1;
  terminal_->Write(out_);
}

void TerminalMirror::Show(const ScreenGrid& screen, int cursor_row, int cursor_column) {
  out_.clear();
  for (int row = 1; row < rows_; ++row) {
    const Cell* wanted = screen.Row(row);
    Cell* shown = shown_.Row(row);
    if (std::memcmp(wanted, shown, columns_ * sizeof(Cell)) == 0) continue;
    for (int column = 1; column <= columns_; ++column) {
      const Cell& cell = wanted[column - 1];
      if (Same(cell, shown[column - 1])) continue;
      MoveTo(row, column);
      if (colour_) SelectColours(cell.foreground, cell.background);
      AppendCp437AsUtf8(cell.byte, &out_);
      shown[column - 1] = cell;
      if (column < columns_) {
        cursor_column_ = column + 1;
      } else {
        cursor_row_ = cursor_column_ = 0;  // a pending wrap, or not: unknown
      }
    }
  }
  MoveTo(cursor_row, cursor_column);
  terminal_->Write(out_);
  terminal_->Flush();
}

void TerminalMirror::Finish(int cursor_row, int cursor_column) {
  out_.clear();
  if (colour_) {
    out_.append("\x1b[0m");
    foreground_ = background_ = -1;
  }
  MoveTo(cursor_row, cursor_column);
  terminal_->Write(out_);
  terminal_->Flush();
}

void TerminalMirror::MoveTo(int row, int column) {
  if (row == cursor_row_ && column == cursor_column_) return;
  std::string best;
  AppendPosition(row, column, &best);
  if (cursor_row_ != 0) {
    std::string vertical;
    if (row < cursor_row_) AppendRelative('A', cursor_row_ - row, &vertical);
    if (row > cursor_row_) AppendRelative('B', row - cursor_row_, &vertical);
    std::string direct = vertical;
    AppendAlongRow(row, cursor_column_, column, &direct);
    if (direct.size() < best.size()) best = direct;
    if (cursor_column_ != 1) {
      std::string from_start = "\r" + vertical;
      AppendAlongRow(row, 1, column, &from_start);
      if (from_start.size() < best.size()) best = from_start;
    }
  }
  out_ += best;
  cursor_row_ = row;
  cursor_column_ = column;
}

void TerminalMirror::AppendAlongRow(int row, int from, int to, std::string* out) const {
  if (to < from) {
    AppendRelative('D', from - to, out);
  } else if (to > from) {
    std::string forward;
    AppendRelative('C', to - from, &forward);
    if (!AppendRewrite(row, from, to, forward.size(), out)) *out += forward;
  }
}

bool TerminalMirror::AppendRewrite(int row, int from, int to, size_t limit,
                                   std::string* out) const {
  // The cells are written as shown, so the screen stays as it is; they
  // never reach the last column, so no wrap can be pending afterwards.
  size_t length = 0;
  for (int column = from; column < to; ++column) {
    const Cell& cell = shown_.At(row, column);
    if (colour_ && (cell.foreground != foreground_ || cell.background != background_)) {
      return false;
    }
    length += glyph_length_[cell.byte];
    if (length >= limit) return false;
  }
  for (int column = from; column < to; ++column) {
    AppendCp437AsUtf8(shown_.At(row, column).byte, out);
  }
  return true;
}

void TerminalMirror::SelectColours(DosColour foreground, DosColour background) {
  if (foreground == foreground_ && background == background_) return;
  out_.append(kEscape);
  // Colours not known yet: reset the other attributes (bold, reverse and
  // the like that a shell may have left on) along with setting both.
  if (foreground_ < 0) out_.append("0;");
  if (foreground != foreground_) AppendNumber(ForegroundCode(foreground), &out_);
  if (background != background_) {
    if (foreground != foreground_) out_.push_back(';');
    AppendNumber(BackgroundCode(background), &out_);
  }
  out_.push_back('m');
  foreground_ = foreground;
  background_ = background;
}

}  // namespace kestrel
