// FrameClock: the time by which the console paces the progress frames it
// sends a terminal.
#ifndef KESTREL_CONSOLE_FRAME_CLOCK_H_
#define KESTREL_CONSOLE_FRAME_CLOCK_H_

#include <cstdint>

namespace kestrel {

class FrameClock {
 public:
  virtual ~FrameClock() = default;
  // Milliseconds since a fixed moment; never goes back.
  virtual int64_t Milliseconds() = 0;
};

// The process's steady clock (std::chrono::steady_clock).
FrameClock& SteadyFrameClock();

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_FRAME_CLOCK_H_
