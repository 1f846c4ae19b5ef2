// HeldProgress: the progress line draws a console holds back from its
// model until the model can be seen.
//
// A run draws the progress line once a pass, tens of thousands of times,
// but only the states that a frame, a flush, a read of the model or the
// end come upon are ever seen. Hold records a draw in a few bytes; MakeOn
// makes on the model, in their order, only the held draws that write a
// cell no later held draw writes over, so the model ends exactly as
// drawing every one would leave it: each cell in its colours, the cursor
// and the current colours. A held draw writes its own row and nothing
// else: Hold refuses a draw that could reach the right edge or scroll the
// screen, and the caller draws that one at once.
//
// Held draws are kept as runs: a draw on the row of the latest run on that
// row, with its label and totals and the current after its last, lengthens
// it; any other draw starts a run.
#ifndef KESTREL_CONSOLE_HELD_PROGRESS_H_
#define KESTREL_CONSOLE_HELD_PROGRESS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/progress_line.h"

namespace kestrel {

class Console;

class HeldProgress {
 public:
  // Nothing held.
  HeldProgress() = default;
  HeldProgress(const HeldProgress&) = delete;
  HeldProgress& operator=(const HeldProgress&) = delete;

  // Whether no draw is held.
  bool empty() const { return run_count_ == 0; }

  // Holds draw, to be made on a screen of rows x columns cells; returns
  // false, holding nothing, when the draw could wrap or scroll, its label
  // is longer than a run keeps, or no run is left for it.
  // REQUIRES: 1 <= draw.current <= draw.bar_total <= draw.text_total.
  bool Hold(const ProgressDraw& draw, int rows, int columns) {
    return LengthenLatest(draw) || HoldAfterSearch(draw, rows, columns);
  }

  // Makes the held draws on console as drawing them one after another
  // would and holds nothing more. Allocates nothing, so it can be done
  // when memory has run out.
  void MakeOn(Console& console);

 private:
  static constexpr int kMostRuns = 4;
  static constexpr size_t kMostLabelSize = 32;

  // Draws on one row with one label and totals, their currents following
  // each other from first to last.
  struct Run {
    int row;
    // Widened from the draw's int16_t, so the test that a draw continues
    // the run compares each total on its own.
    int text_total;
    int bar_total;
    int first;
    int last;
    size_t label_size;
    char label[kMostLabelSize];
  };

  // Lengthens the run started last with draw when draw continues it: the
  // draw of nearly every pass.
  bool LengthenLatest(const ProgressDraw& draw) {
    if (run_count_ == 0) return false;
    Run& run = runs_[run_count_ - 1];
    if (draw.current != run.last + 1 || draw.row != run.row || draw.text_total != run.text_total ||
        draw.bar_total != run.bar_total ||
        std::string_view(run.label, run.label_size) != draw.label) {
      return false;
    }
    run.last = draw.current;
    last_row_ = draw.row;
    return true;
  }
  // Hold for a draw that does not continue the run started last.
  bool HoldAfterSearch(const ProgressDraw& draw, int rows, int columns);

  Run runs_[kMostRuns];
  int run_count_ = 0;
  int last_row_ = 0;  // the row of the latest held draw
};

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_HELD_PROGRESS_H_
