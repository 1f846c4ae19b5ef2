// Terminal: where the console's output goes, standard output in a real run.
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
  // Sends everything queued.
  virtual void Flush() = 0;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_TERMINAL_H_
