// MonotonicNs: the one clock the platform measures waits and deadlines by,
// which no change of the wall-clock time moves. Each OS defines it.
#ifndef KESTREL_PLATFORM_MONOTONIC_CLOCK_H_
#define KESTREL_PLATFORM_MONOTONIC_CLOCK_H_

#include <cstdint>

namespace kestrel {

// Nanoseconds since a fixed point of this boot, never going back.
int64_t MonotonicNs();

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_MONOTONIC_CLOCK_H_
