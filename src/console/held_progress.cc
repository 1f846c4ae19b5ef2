#include "console/held_progress.h"

#include <algorithm>
#include <string_view>

#include "common/dos_colour.h"
#include "common/number_format.h"
#include "console/console.h"

namespace kestrel {

namespace {

// The cells that the draws after some moment write on one row: from
// column 1 to counts_end and from the bar's column to percentage_end
// (0: none). Every draw writes two such spans, so their union is too.
struct RowReach {
  int row = 0;
  int counts_end = 0;
  int percentage_end = 0;

  // The furthest column written from the bar's column on.
  int BarSideEnd() const { return std::max(counts_end, percentage_end); }

  // Whether a draw whose spans end at these columns writes a cell outside.
  bool Exceeded(int draw_counts_end, int draw_percentage_end) const {
    // The cells after counts_end are covered only from the bar's column on.
    const bool counts_exceed =
        draw_counts_end > counts_end &&
        (counts_end + 1 < kProgressBarColumn || draw_counts_end > percentage_end);
    return counts_exceed || draw_percentage_end > BarSideEnd();
  }

  void Add(int draw_counts_end, int draw_percentage_end) {
    counts_end = std::max(counts_end, draw_counts_end);
    percentage_end = std::max(percentage_end, draw_percentage_end);
  }
};

// The currents of a run's draws that must be made, the latest first.
struct ChosenDraws {
  // The latest draw, then draws each reaching further with its percentage
  // than all chosen after it: one more than the percentage sizes there are.
  int currents[kNumberTextSize + 1];
  int count = 0;
};

}  // namespace

bool HeldProgress::HoldAfterSearch(const ProgressDraw& draw, int rows, int columns) {
  // A run lengthened keeps to the screen as its first draw did.
  for (int i = run_count_ - 1; i >= 0; --i) {
    Run& run = runs_[i];
    if (run.row != draw.row) continue;
    if (draw.current == run.last + 1 && draw.text_total == run.text_total &&
        draw.bar_total == run.bar_total &&
        std::string_view(run.label, run.label_size) == draw.label) {
      run.last = draw.current;
      last_row_ = draw.row;
      return true;
    }
    break;
  }
  if (run_count_ == kMostRuns || draw.label.size() > kMostLabelSize) return false;
  // On a row above the last but one, from column 1 to before the right
  // edge, neither span wraps and neither line end scrolls. A run's counts
  // reach no further than with current at its largest, the text total.
  if (draw.row < 1 || draw.row > rows - 2 || columns <= kFurthestPercentageEnd ||
      CountsEndColumn(draw.label.size(), draw.text_total, draw.text_total) >= columns) {
    return false;
  }
  Run& run = runs_[run_count_++];
  run.row = draw.row;
  run.text_total = draw.text_total;
  run.bar_total = draw.bar_total;
  run.first = draw.current;
  run.last = draw.current;
  run.label_size = draw.label.size();
  std::copy(draw.label.begin(), draw.label.end(), run.label);
  last_row_ = draw.row;
  return true;
}

void HeldProgress::MakeOn(Console& console) {
  // Drawing goes through the console, which must find nothing held.
  const int run_count = run_count_;
  run_count_ = 0;

  // From the latest draw back, choose each draw that writes a cell none
  // after it writes; the rest leave nothing that can be seen.
  ChosenDraws chosen[kMostRuns];
  RowReach reaches[kMostRuns];
  int reach_count = 0;
  for (int i = run_count - 1; i >= 0; --i) {
    const Run& run = runs_[i];
    RowReach* reach = std::find_if(reaches, reaches + reach_count,
                                   [&run](const RowReach& r) { return r.row == run.row; });
    if (reach == reaches + reach_count) {
      reach->row = run.row;
      ++reach_count;
    }
    const auto text_total = static_cast<int16_t>(run.text_total);
    const int counts_end = CountsEndColumn(run.label_size, run.last, text_total);
    const int percentage_end = PercentageEndColumn(run.last, text_total);
    if (reach->Exceeded(counts_end, percentage_end)) {
      chosen[i].currents[chosen[i].count++] = run.last;
      reach->Add(counts_end, percentage_end);
    }
    // The earlier draws' counts are no longer than the last one's, so
    // only a percentage reaching further than all later ones still shows.
    for (int current = LastCurrentReachingBeyond(reach->BarSideEnd(), run.last, text_total);
         current >= run.first;
         current = LastCurrentReachingBeyond(reach->BarSideEnd(), current, text_total)) {
      const int end = PercentageEndColumn(current, text_total);
      if (end > reach->BarSideEnd()) {
        chosen[i].currents[chosen[i].count++] = current;
        reach->percentage_end = end;
      }
    }
  }

  for (int i = 0; i < run_count; ++i) {
    const Run& run = runs_[i];
    for (int k = chosen[i].count - 1; k >= 0; --k) {
      DrawProgressLine(
          console,
          ProgressDraw{run.row, std::string_view(run.label, run.label_size), chosen[i].currents[k],
                       static_cast<int16_t>(run.text_total), static_cast<int16_t>(run.bar_total)});
    }
  }
  // Every held draw ends at column 1 of the row below its own, in light
  // grey on black; the runs were made one after another, not in the order
  // their draws came, so the latest draw's ending is put back here.
  console.MoveCursor(last_row_ + 1, 1);
  console.SetColours(kLightGrey, kBlack);
}

}  // namespace kestrel
