// HiddenNameSeed on POSIX: the monotonic clock and the process's ID.
#include <pthread.h>
#include <sys/types.h>

#include <cstdint>

#include "platform/hidden_names.h"
#include "platform/monotonic_clock.h"
#include "platform/posix/posix_calls.h"

namespace kestrel {
namespace {

// This process's ID, asked of the system once, and again in a forked child.
pid_t g_process_id = 0;

void ForgetProcessId() { g_process_id = 0; }

pid_t ProcessId() {
  if (g_process_id == 0) {
    static const bool forgotten_on_fork = pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
    static_cast<void>(forgotten_on_fork);
    g_process_id = RealPosixCalls().ProcessId();
  }
  return g_process_id;
}

}  // namespace

uint64_t HiddenNameSeed() {
  return static_cast<uint64_t>(MonotonicNs()) ^ (static_cast<uint64_t>(ProcessId()) << 32);
}

}  // namespace kestrel
