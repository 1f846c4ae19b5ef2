// Terminal: where the console's output goes, standard output in a real run.
//
// Output is queued by Write (bytes) and, on a terminal that shows cells, by
// WriteCells and PlaceCursor, and handed over by Flush; a flush never waits
// for a slow or stalled terminal, and everything handed over is sent in the
// order it was queued, unless the output fails or Drain gives up on it.
// OutputTaken tells whether the terminal has taken everything handed over,
// so a sender can leave out a frame rather than queue it; Drain is the
// bounded wait at the end of a run. Write, WriteCells, PlaceCursor and Flush
// throw std::bad_alloc when memory runs out, losing nothing queued; Drain
// and WriteAtOnce never throw. A terminal puts back, when it is destroyed,
// whatever of the output's own state it changed.
#ifndef KESTREL_PLATFORM_TERMINAL_H_
#define KESTREL_PLATFORM_TERMINAL_H_

#include <cstdint>
#include <string_view>

namespace kestrel {

// The DOS text screen's size, taken when a terminal's own cannot be read.
inline constexpr int kDosRows = 25;
inline constexpr int kDosColumns = 80;

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Standard output is a terminal: error stops wait for a key.
  virtual bool IsInteractive() const = 0;
  // Interactive and the screen can be mirrored live: by cells when
  // ShowsCells, else with ECMA-48 sequences (TERM is not "dumb"). Otherwise
  // the final screen is written as plain text.
  virtual bool IsSmart() const = 0;
  // Smart, and mirrored by cells (a Windows console): the screen is sent with
  // WriteCells and PlaceCursor, which then leave every escape sequence out.
  virtual bool ShowsCells() const { return false; }
  // Colours may be shown (NO_COLOR is not set): colour sequences, or cells
  // in attributes other than light grey on black.
  virtual bool ColourAllowed() const = 0;
  // The screen size: the terminal's when it can be read, else kDosRows x
  // kDosColumns.
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;
  // Queues bytes for the terminal.
  virtual void Write(std::string_view bytes) = 0;
  // Queues count cells of row, from column on (both from 1, within the
  // terminal's visible window): characters[i] shown in attributes[i], a DOS
  // attribute byte (background << 4 | foreground). What they cover is
  // replaced; nothing else moves or scrolls, and the cursor stays.
  // REQUIRES: ShowsCells(); 1 <= row <= Rows(); 1 <= column;
  // 1 <= count <= Columns() + 1 - column.
  virtual void WriteCells(int /*row*/, int /*column*/, const char16_t* /*characters*/,
                          const uint8_t* /*attributes*/, int /*count*/) {}
  // Queues the placing of the cursor at row, column (from 1, within the
  // visible window).
  // REQUIRES: ShowsCells(); 1 <= row <= Rows(); 1 <= column <= Columns().
  virtual void PlaceCursor(int /*row*/, int /*column*/) {}
  // Hands everything queued to the terminal, to be sent completely and in
  // order after what was handed over before; never waits for the terminal.
  virtual void Flush() = 0;
  // True when the terminal has taken everything handed over so far (also
  // when the output failed and nothing is left to send). Never waits.
  virtual bool OutputTaken() = 0;
  // Hands over what is queued and waits while the terminal takes it; gives
  // up after a second in which it takes nothing (much sooner once the run
  // is being ended by a signal). Returns when everything is taken or given up.
  virtual void Drain() = 0;
  // Writes bytes to the output at once, past the queue and without
  // allocating: the last words of a run that memory ran out for. What the
  // output does not take within about a second is dropped.
  virtual void WriteAtOnce(std::string_view bytes) = 0;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_TERMINAL_H_
