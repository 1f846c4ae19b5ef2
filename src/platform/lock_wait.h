// WaitForLock: how a run waits for the lock of a pair of bulletins that
// another run holds, the same on every system. The lock is tried again
// after a pause of kLockRetryMilliseconds until it is taken, a break or a
// termination is recorded (the wait then ends with EINTR) or the wait's
// time is up ("Bulletins in use by another run for N s"). A wait that has
// lasted kWaitNoticeMilliseconds is told once, naming the bulletin, and
// then so is its end, whatever the outcome. Each OS gives the one try of
// its lock and its own clock and pause.
#ifndef KESTREL_PLATFORM_LOCK_WAIT_H_
#define KESTREL_PLATFORM_LOCK_WAIT_H_

#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_system.h"
#include "platform/status.h"

namespace kestrel {

// The pause between two tries of a lock another process holds.
inline constexpr int kLockRetryMilliseconds = 10;

// The clock a wait reads and the pause it makes between two tries.
class WaitTime {
 public:
  virtual ~WaitTime() = default;
  // Nanoseconds on a clock that never goes back.
  virtual int64_t NowNs() = 0;
  // Sleeps kLockRetryMilliseconds, or less when a signal cuts it short.
  virtual void Pause() = 0;
};

// How long a lock is waited for, and whom a long wait is told.
struct LockWait {
  int milliseconds = 60'000;
  ReplacementNotices* notices = nullptr;  // may be null
  std::string dos_path;                   // the bulletin, for the notices
  WaitTime* time = nullptr;               // null: the system's clock and pause
};

// What one try of a lock found.
enum class LockTry { kTaken, kBusy };

// Calls try_lock until it finds the lock taken, as the header says, with
// wait.time, else system_time; a try that fails ends the wait with its
// failure.
Status WaitForLock(const LockWait& wait, WaitTime& system_time,
                   const std::function<Status(LockTry*)>& try_lock);

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_LOCK_WAIT_H_
