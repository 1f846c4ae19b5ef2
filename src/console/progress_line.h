// ShowProgressLine: the console line that tells how far the sort (row 5)
// and the bulletin writing (row 6) have got.
//
// A draw writes, from column 1, the label, "n out of m", then from column
// 30 a 20-cell bar and the percentage with "%". It clears nothing: what an
// earlier draw left beyond the cells this one writes stays on the screen.
// ShowProgressLine has the console hold a draw when it can (see
// held_progress.h): it is made on the model when the model can be seen.
#ifndef KESTREL_CONSOLE_PROGRESS_LINE_H_
#define KESTREL_CONSOLE_PROGRESS_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/number_format.h"

namespace kestrel {

class Console;

// Where the bar starts and how many cells it has; the percentage follows it.
inline constexpr int kProgressBarColumn = 30;
inline constexpr int kProgressBarCells = 20;
// The furthest column a percentage and its "%" can reach.
inline constexpr int kFurthestPercentageEnd =
    kProgressBarColumn + kProgressBarCells + static_cast<int>(kNumberTextSize) + 1;

// One state of the line: the row it is drawn on and what it tells.
struct ProgressDraw {
  int row;
  std::string_view label;
  int current;
  int16_t text_total;
  int16_t bar_total;
};

// The text of the percentage, current / text total x 100 in the extended
// arithmetic, rounded to single precision and rendered as singles are.
// REQUIRES: text_total > 0.
std::string PercentageText(int current, int16_t text_total);

// The number of blue bar cells: the whole part of current / bar total x 20.
// REQUIRES: 0 < bar_total, 0 <= current <= bar_total.
int BarLength(int current, int16_t bar_total);

// The last column the label and "n out of m" of a draw reach (the bar's
// cells, written after them, may cover their end).
// REQUIRES: current >= 1, text_total >= 1.
int CountsEndColumn(size_t label_size, int current, int16_t text_total);

// The last column a draw's percentage and its "%" reach.
// REQUIRES: 1 <= current <= text_total.
int PercentageEndColumn(int current, int16_t text_total);

// The largest current below `below` whose percentage may reach beyond
// column, found without working any percentage out; 0 when none can.
// REQUIRES: 1 <= below <= text_total + 1.
int LastCurrentReachingBeyond(int column, int below, int16_t text_total);

// Draws one state of the line on console's model at once, leaving the
// colours light grey on black.
// REQUIRES: 1 <= draw.current <= draw.bar_total <= draw.text_total.
void DrawProgressLine(Console& console, const ProgressDraw& draw);

// Draws one state of the line on the run's console row, held when it can
// be, and lets the console send it as a progress frame.
// REQUIRES: 1 <= current <= bar_total <= text_total.
void ShowProgressLine(int row, std::string_view label, int current, int16_t text_total,
                      int16_t bar_total);

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_PROGRESS_LINE_H_
