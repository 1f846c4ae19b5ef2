// FakeFrameClock: a FrameClock for tests that moves only when told.
#ifndef KESTREL_TESTING_FAKE_FRAME_CLOCK_H_
#define KESTREL_TESTING_FAKE_FRAME_CLOCK_H_

#include <cstdint>

#include "console/frame_clock.h"

namespace kestrel {

class FakeFrameClock : public FrameClock {
 public:
  int64_t Milliseconds() override { return now_; }
  // Moves the clock on. REQUIRES: milliseconds >= 0.
  void Advance(int64_t milliseconds) { now_ += milliseconds; }

 private:
  int64_t now_ = 0;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_FAKE_FRAME_CLOCK_H_
