#include "console/frame_clock.h"

#include <chrono>

namespace kestrel {

namespace {

class SteadyClock : public FrameClock {
 public:
  int64_t Milliseconds() override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  }
};

}  // namespace

FrameClock& SteadyFrameClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace kestrel
