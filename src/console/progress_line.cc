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
}  // namespace

std::string PercentageText(int current, int16_t text_total) {
  Extended quotient = Extended::FromInt32(current) / Extended::FromInt32(text_total);
  return SingleText((quotient * Extended::FromInt32(100)).ToFloat());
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
  console.Print(IntegerText(current) + " ", false);
  console.SetColours(kBlue, kBlack);
  console.Print("out of", false);
  console.SetColours(kCyan, kBlack);
  console.Print(IntegerText(text_total) + " ", true);

  const int blue_cells = BarLength(current, bar_total);
  console.MoveCursor(row, kBarColumn);
  console.SetColours(kBlue, kBlack);
  console.Print(std::string(blue_cells, kBarCell), false);
  console.SetColours(kLightGrey, kBlack);
  console.Print(std::string(kBarCells - blue_cells, kBarCell), false);
  console.Print(" ", false);
  console.Print(PercentageText(current, text_total), false);
  console.Print("%", true);
  console.Flush();
}

}  // namespace kestrel
