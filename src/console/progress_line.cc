#include "console/progress_line.h"

#include <string>

#include "common/dos_colour.h"
#include "common/extended.h"
#include "common/number_format.h"
#include "console/console.h"
#include "console/run_context.h"

namespace kestrel {

namespace {

constexpr int kBarColumn = 30;
constexpr int kBarCells = 20;
constexpr char kBarCell = static_cast<char>(176);

// The percentage's text written to out; returns its length.
// REQUIRES: text_total > 0; out holds kNumberTextSize bytes.
size_t PercentageText(int current, int16_t text_total, char* out) {
  const Extended quotient = Extended::FromInt32(current) / Extended::FromInt32(text_total);
  return SingleText((quotient * Extended::FromInt32(100)).ToFloat(), out);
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
                   Extended::FromInt32(kBarCells);
  int32_t length = 0;
  cells.Floor().ToInt32(&length);
  return length;
}

void ShowProgressLine(int row, std::string_view label, int current, int16_t text_total,
                      int16_t bar_total) {
  Console& console = *Run().console;
  console.MoveCursor(row, 1);
  console.SetColours(kBlue, kBlack);
  console.Print(label, false);
  console.SetColours(kCyan, kBlack);
  PrintCount(console, current, false);
  console.SetColours(kBlue, kBlack);
  console.Print("out of", false);
  console.SetColours(kCyan, kBlack);
  PrintCount(console, text_total, true);

  const int blue_cells = BarLength(current, bar_total);
  console.MoveCursor(row, kBarColumn);
  console.SetColours(kBlue, kBlack);
  console.PrintRepeated(kBarCell, blue_cells);
  console.SetColours(kLightGrey, kBlack);
  console.PrintRepeated(kBarCell, kBarCells - blue_cells);
  char percentage[kNumberTextSize + 2];
  percentage[0] = ' ';
  const size_t length = PercentageText(current, text_total, percentage + 1);
  percentage[length + 1] = '%';
  console.Print(std::string_view(percentage, length + 2), true);
  console.FlushProgress();
}

}  // namespace kestrel
