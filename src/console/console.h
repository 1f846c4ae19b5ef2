// Console: the text screen every stage prints on.
//
// The Console is a model of the DOS text screen: rows x columns of cells,
// each a code-page byte with a foreground (any DosColour) and a background
// (kBlack to kLightGrey) colour, plus the cursor and the current colours.
// Every operation changes the model; the terminal is only an image of it:
//  - on a smart terminal, Flush sends the terminal just what differs from
//    what it already shows (ECMA-48 cursor moves, colours, UTF-8 glyphs),
//    at once; FlushProgress does the same at most every kFrameMilliseconds
//    and only once the terminal has taken the previous frame, else it
//    sends nothing and the model keeps the state for a later frame;
//  - otherwise nothing is sent until Finish, which writes the final screen
//    once as plain text; on an interactive terminal that is not smart,
//    FlushForKeyWait first writes the screen as it stands, and later plain
//    text holds only the rows below what was written then.
// Progress line draws may be held (HoldProgressDraw) rather than made: every
// other operation, and a due progress frame, first makes them, so whatever
// reads the model finds it as if each had been drawn at once.
// The bottom row is never written, cleared or scrolled: printing below the
// last row but one scrolls the rows above it up. Printing past the right
// edge continues on the next row. Clear, Flush, FlushForKeyWait,
// FlushProgress and Finish throw std::bad_alloc when memory runs out; the
// destructor never throws.
#ifndef KESTREL_CONSOLE_CONSOLE_H_
#define KESTREL_CONSOLE_CONSOLE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_colour.h"
#include "console/frame_clock.h"
#include "console/held_progress.h"
#include "console/progress_line.h"
#include "console/screen_grid.h"
#include "platform/terminal.h"

namespace kestrel {

// Keeps a smart terminal showing the screen: with ECMA-48 sequences, or with
// cells on a terminal that shows cells (a Windows console).
class ScreenMirror;

class Console {
 public:
  // The least time between two progress frames: about 30 a second.
  static constexpr int64_t kFrameMilliseconds = 33;
  // The most rows and the most columns the screen has, whatever size the
  // terminal reports: a larger one shows the screen in its top left part.
  static constexpr int kLargestSide = 1000;

  // A screen of the terminal's size, each side at most kLargestSide
  // (kDosRows x kDosColumns when it has no row above the bottom one or no
  // column), in blanks of light grey on black; current colours light grey
  // on black, cursor at row 1, column 1.
  // Progress frames are paced by clock, the steady clock when null.
  // REQUIRES: terminal and clock outlive the Console.
  explicit Console(Terminal* terminal, FrameClock* clock = nullptr);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Fills every row but the bottom one with blanks in the current colours
  // and puts the cursor at row 1, column 1.
  void Clear();
  // Sets the current colours, DOS palette numbers (DosColour names read best).
  // REQUIRES: kBlack <= foreground <= kWhite, kBlack <= background <= kLightGrey.
  void SetColours(DosColour foreground, DosColour background);
  // Puts the cursor at row, column (from 1), kept inside the rows above
  // the bottom row and inside the columns.
  void MoveCursor(int row, int column);
  // Writes the bytes of text from the cursor on in the current colours;
  // with line_end the cursor then goes to column 1 of the next row.
  void Print(std::string_view text, bool line_end);
  // Writes count copies of byte from the cursor on, as Print does.
  // REQUIRES: count >= 0.
  void PrintRepeated(char byte, int count);
  // Holds a progress line draw until the model can next be seen; returns
  // false, holding nothing, when the caller must draw it now.
  // REQUIRES: 1 <= draw.current <= draw.bar_total <= draw.text_total.
  bool HoldProgressDraw(const ProgressDraw& draw) {
    return held_progress_.Hold(draw, rows(), columns());
  }

  // A row's cells as ShowOnRow found them.
  struct SavedRow {
    int row = 0;
    std::vector<Cell> cells;
  };
  // Fills row (kept inside the rows above the bottom one) with text, cut
  // at the right edge, and blanks after it, in the colours given, and shows
  // it at once on a smart terminal; the cursor and the current colours stay
  // as they are. Returns what the row held, for RestoreRow.
  SavedRow ShowOnRow(int row, std::string_view text, DosColour foreground, DosColour background);
  // Puts a row's cells back as ShowOnRow found them and shows it at once on
  // a smart terminal. REQUIRES: the screen has not scrolled since.
  void RestoreRow(const SavedRow& saved);

  // Makes a smart terminal show the model now, completely: for the banner
  // and the messages a stage prints. Does nothing otherwise.
  void Flush();
  // Makes the terminal show the model before a wait for a key, so the
  // message and the prompt show during the wait: a smart one as Flush does;
  // an interactive one that is not smart is written, as plain text, the
  // rows below those written before, up to the last visible one. Does
  // nothing otherwise.
  void FlushForKeyWait();
  // Makes a smart terminal show the model when a progress frame is due: at
  // least kFrameMilliseconds after the last frame and the terminal has
  // taken it. Otherwise, and on other terminals, does nothing.
  void FlushProgress() {
    if (mirror_ != nullptr) FlushProgressFrame();
  }
  // Ends the run's output: on a smart terminal the model is shown, the
  // colours are reset and the cursor put where the model's is; otherwise
  // the final screen is written as plain UTF-8 text (rows up to the last
  // non-blank one, trailing blanks removed, each ending in a line feed),
  // leaving out the rows FlushForKeyWait wrote that are still on it.
  // Then waits as the terminal's Drain does. Later calls do nothing, also
  // after one that ran out of memory.
  void Finish();

  int rows() const { return screen_.rows(); }
  int columns() const { return screen_.columns(); }
  // Whether someone may be watching the terminal, so that a stop waits
  // for a key before the run ends.
  bool IsInteractive() const { return terminal_->IsInteractive(); }
  // The reads below make the held draws first, so none of them is const.
  int cursor_row() {
    MakeHeldDraws();
    return cursor_row_;
  }
  int cursor_column() {
    MakeHeldDraws();
    return cursor_column_;
  }
  DosColour foreground() {
    MakeHeldDraws();
    return foreground_;
  }
  DosColour background() {
    MakeHeldDraws();
    return background_;
  }
  // The cell at row, column (from 1). REQUIRES: inside the screen.
  const Cell& At(int row, int column) {
    MakeHeldDraws();
    return screen_.At(row, column);
  }
  // The bytes of a row with trailing blanks removed, for tests and logs.
  std::string RowText(int row);

 private:
  // Makes the held progress draws on the model: the first step of every
  // operation that reads or changes it.
  void MakeHeldDraws() {
    if (!held_progress_.empty()) held_progress_.MakeOn(*this);
  }
  // A blank in the current colours, what clearing and scrolling leave.
  Cell Blank() const { return Cell{' ', foreground_, background_}; }
  // Moves the cursor to column 1 of the next row, scrolling the rows above
  // the bottom row up by one when it is on the last of them.
  void NextRow();
  // Moves rows 2 .. rows-1 up by one; row rows-1 becomes blanks in the
  // current colours.
  void ScrollUp();
  // Writes the cells that cell_byte(i) gives for i from 0 to count - 1
  // from the cursor on, a row's run at a time.
  template <typename CellByte>
  void PrintCells(size_t count, CellByte cell_byte);
  // FlushProgress on a smart terminal.
  void FlushProgressFrame();
  // Sends the model to the mirror and notes the time of the frame.
  void Show();

  Terminal* terminal_;
  FrameClock* clock_;
  int64_t last_frame_ = 0;  // when the terminal was last sent the model
  ScreenGrid screen_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  DosColour foreground_ = kLightGrey;
  DosColour background_ = kBlack;
  bool finished_ = false;
  // The top rows already written as plain text, fewer as they scroll away.
  int plain_rows_written_ = 0;
  HeldProgress held_progress_;
  std::unique_ptr<ScreenMirror> mirror_;  // set on a smart terminal
};

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_CONSOLE_H_
