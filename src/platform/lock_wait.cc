#include "platform/lock_wait.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/stop_flags.h"

namespace kestrel {
namespace {

// Calls WaitEnded when a wait that WaitStarted told of goes out of scope.
class WaitNotice {
 public:
  explicit WaitNotice(const LockWait& wait) : wait_(wait) {}
  ~WaitNotice() {
    if (told_) wait_.notices->WaitEnded();
  }
  WaitNotice(const WaitNotice&) = delete;
  WaitNotice& operator=(const WaitNotice&) = delete;

  // Tells of the wait once it has lasted kWaitNoticeMilliseconds.
  void Waited(int64_t ns) {
    if (told_ || wait_.notices == nullptr || ns < int64_t{kWaitNoticeMilliseconds} * 1'000'000)
      return;
    told_ = true;
    wait_.notices->WaitStarted(wait_.dos_path);
  }

 private:
  const LockWait& wait_;
  bool told_ = false;
};

}  // namespace

Status WaitForLock(const LockWait& wait, WaitTime& system_time,
                   const std::function<Status(LockTry*)>& try_lock) {
  WaitTime& time = wait.time != nullptr ? *wait.time : system_time;
  WaitNotice notice(wait);
  const int64_t started = time.NowNs();
  const int64_t deadline = started + int64_t{wait.milliseconds} * 1'000'000;
  for (;;) {
    LockTry found = LockTry::kBusy;
    Status status = try_lock(&found);
    if (!status.ok() || found == LockTry::kTaken) return status;
    if (StopRecorded()) return Status::FromErrno(EINTR);
    const int64_t now = time.NowNs();
    if (now >= deadline) {
      return Status::Error("Bulletins in use by another run for " +
                           std::to_string((wait.milliseconds + 999) / 1000) + " s");
    }
    notice.Waited(now - started);
    time.Pause();  // a signal may cut it short; the loop looks at it
  }
}

}  // namespace kestrel
