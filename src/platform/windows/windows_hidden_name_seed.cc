// HiddenNameSeed on Windows: the tick count, the performance counter and
// the process's ID.
#include <windows.h>

#include <cstdint>

#include "platform/hidden_names.h"

namespace kestrel {

uint64_t HiddenNameSeed() {
  uint64_t seed = GetTickCount64() ^ (uint64_t{GetCurrentProcessId()} << 20);
  LARGE_INTEGER now;
  if (QueryPerformanceCounter(&now))
    seed ^= static_cast<uint64_t>(now.QuadPart) * 0xBF58476D1CE4E5B9u;
  return seed;
}

}  // namespace kestrel
