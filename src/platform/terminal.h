// Terminal: where the console's output goes, standard output in a real run.
//
// Output is queued by Write and handed over by Flush; a flush never waits
// for a slow or stalled terminal, and every byte handed over is sent, in
// order, unless the output fails or Drain gives up on it. OutputTaken tells
// whether the terminal has taken everything handed over, so a sender can
// leave out a frame rather than queue it; Drain is the bounded wait at the
// end of a run. Write and Flush throw std::bad_alloc when memory runs out,
// losing nothing queued; Drain and WriteAtOnce never throw.
#ifndef KESTREL_PLATFORM_TERMINAL_H_
#define KESTREL_PLATFORM_TERMINAL_H_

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
  // Interactive and TERM is not "dumb": the screen is mirrored live with
  // ECMA-48 sequences; otherwise the final screen is written as plain text.
  virtual bool IsSmart() const = 0;
  // Colour sequences may be sent (NO_COLOR is not set).
  virtual bool ColourAllowed() const = 0;
  // The screen size: the terminal's when it can be read, else kDosRows x
  // kDosColumns.
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;
  // Queues bytes for the terminal.
  virtual void Write(std::string_view bytes) = 0;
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
