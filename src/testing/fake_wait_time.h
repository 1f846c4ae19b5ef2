// FakeWaitTime: a WaitTime for tests whose clock moves only by its pauses,
// each kLockRetryMilliseconds long, so a minute's wait takes no time.
#ifndef KESTREL_TESTING_FAKE_WAIT_TIME_H_
#define KESTREL_TESTING_FAKE_WAIT_TIME_H_

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/lock_wait.h"

namespace kestrel {

class FakeWaitTime : public WaitTime {
 public:
  int64_t NowNs() override { return now_ns_; }
  void Pause() override {
    ++pauses_;
    now_ns_ += int64_t{kLockRetryMilliseconds} * 1'000'000;
    if (on_pause_) on_pause_();
  }

  // Milliseconds passed since the clock started.
  int64_t elapsed_milliseconds() const { return now_ns_ / 1'000'000; }
  // The pauses made so far.
  int pauses() const { return pauses_; }
  // Runs after each pause (a lock given up by its holder, say).
  void OnPause(std::function<void()> action) { on_pause_ = std::move(action); }

 private:
  int64_t now_ns_ = 0;
  int pauses_ = 0;
  std::function<void()> on_pause_;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_FAKE_WAIT_TIME_H_
