#include "console/progress_line.h"

#include <algorithm>
#include <string>

#include "common/dos_colour.h"
#include "common/extended.h"
#include "common/number_format.h"
#include "console/console.h"
#include "console/run_context.h"

namespace kestrel {

namespace {

constexpr char kBarCell = static_cast<char>(176);
// The percentage is written after the bar as a blank, its text and "%".
constexpr int kPercentageColumn = kProgressBarColumn + kProgressBarCells;
// A percentage of at least 0.1 is written plainly, as at most a blank and
// eight characters: seven digits and a point, or fewer digits.
constexpr int kMostPlainPercentageSize = 9;

// The percentage's text written to out; returns its length.
// REQUIRES: text_total > 0; out holds kNumberTextSize bytes.
size_t PercentageText(int current, int16_t text_total, char* out) {
  const Extended quotient = Extended::FromInt32(current) / Extended::FromInt32(text_total);
  return SingleText((quotient * Extended::FromInt32(100)).ToFloat(), out);
}

// The last column of a percentage text of size bytes and its "%".
int PercentageEnd(size_t size) { return kPercentageColumn + static_cast<int>(size) + 1; }

// The number of digits of a positive number.
int DigitCount(int value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// Prints an integer's text and a blank after it.
void PrintCount(Console& console, int value, bool line_end) {
  char text[kNumberTextSize + 1];
  const size_t length = IntegerText(value, text);
  text[length] = ' ';
  console.Print(std::string_view(text, length + 1), line_end);
}

}  // namespace

std::string PercentageText(int current, int16_t text_total) {
  char text[kNumberTextSize];
  return std::string(text, PercentageText(current, text_total, text));
}

int BarLength(int current, int16_t bar_total) {
  Extended cells = Extended::FromInt32(current) / Extended::FromInt32(bar_total) *
                   Extended::FromInt32(kProgressBarCells);
  int32_t length = 0;
  cells.Floor().ToInt32(&length);
  return length;
}

int CountsEndColumn(size_t label_size, int current, int16_t text_total) {
  // The label, " n ", "out of", " m ".
  return static_cast<int>(label_size) + DigitCount(current) + 2 + 6 + DigitCount(text_total) + 2;
}

int PercentageEndColumn(int current, int16_t text_total) {
  char text[kNumberTextSize];
  return PercentageEnd(PercentageText(current, text_total, text));
}

int LastCurrentReachingBeyond(int column, int below, int16_t text_total) {
  if (column >= kFurthestPercentageEnd) return 0;
  if (column < PercentageEnd(kMostPlainPercentageSize)) return below - 1;
  // Only a percentage below 0.1, current x 1000 < text total, may be longer
  // than a plain one: from 0.1 up the arithmetic's rounding, far finer
  // than the gap from 0.1 to the float below it, cannot take it under.
  return std::min(below - 1, (text_total - 1) / 1000);
}

void DrawProgressLine(Console& console, const ProgressDraw& draw) {
  console.MoveCursor(draw.row, 1);
  console.SetColours(kBlue, kBlack);
  console.Print(draw.label, false);
  console.SetColours(kCyan, kBlack);
  PrintCount(console, draw.current, false);
  console.SetColours(kBlue, kBlack);
  console.Print("out of", false);
  console.SetColours(kCyan, kBlack);
  PrintCount(console, draw.text_total, true);

  const int blue_cells = BarLength(draw.current, draw.bar_total);
  console.MoveCursor(draw.row, kProgressBarColumn);
  console.SetColours(kBlue, kBlack);
  console.PrintRepeated(kBarCell, blue_cells);
  console.SetColours(kLightGrey, kBlack);
  console.PrintRepeated(kBarCell, kProgressBarCells - blue_cells);
  char percentage[kNumberTextSize + 2];
  percentage[0] = ' ';
  const size_t length = PercentageText(draw.current, draw.text_total, percentage + 1);
  percentage[length + 1] = '%';
  console.Print(std::string_view(percentage, length + 2), true);
}

void ShowProgressLine(int row, std::string_view label, int current, int16_t text_total,
                      int16_t bar_total) {
  Console& console = *Run().console;
  const ProgressDraw draw{row, label, current, text_total, bar_total};
  if (!console.HoldProgressDraw(draw)) DrawProgressLine(console, draw);
  console.FlushProgress();
}

}  // namespace kestrel
