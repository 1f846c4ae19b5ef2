// ShowProgressLine: the console line that tells how far the sort (row 5)
// and the bulletin writing (row 6) have got.
//
// A draw writes, from column 1, the label, "n out of m", then from column
// 30 a 20-cell bar and the percentage with "%". It clears nothing: what an
// earlier draw left beyond the cells this one writes stays on the screen.
#ifndef KESTREL_CONSOLE_PROGRESS_LINE_H_
#define KESTREL_CONSOLE_PROGRESS_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

// The text of the percentage, current / text total x 100 in the extended
// arithmetic, rounded to single precision and rendered as singles are.
// REQUIRES: text_total > 0.
std::string PercentageText(int current, int16_t text_total);

// The number of blue bar cells: the whole part of current / bar total x 20.
// REQUIRES: 0 < bar_total, 0 <= current <= bar_total.
int BarLength(int current, int16_t bar_total);

// Draws one state of the line on the run's console row and lets the
// console send it as a progress frame.
// REQUIRES: 1 <= current <= bar_total <= text_total.
void ShowProgressLine(int row, std::string_view label, int current, int16_t text_total,
                      int16_t bar_total);

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_PROGRESS_LINE_H_
