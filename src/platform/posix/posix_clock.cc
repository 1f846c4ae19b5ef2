// MonotonicNs on POSIX: CLOCK_MONOTONIC.
#include <time.h>

#include <cstdint>

#include "platform/monotonic_clock.h"

namespace kestrel {

int64_t MonotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace kestrel
