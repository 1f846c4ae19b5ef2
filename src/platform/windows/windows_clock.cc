// MonotonicNs on Windows: GetTickCount64, in milliseconds since the boot.
#include <windows.h>

#include <cstdint>

#include "platform/monotonic_clock.h"

namespace kestrel {

int64_t MonotonicNs() { return static_cast<int64_t>(GetTickCount64()) * 1'000'000; }

}  // namespace kestrel
