// FakeKeyboard: a Keyboard for tests that raises the break or a
// termination signal at a chosen poll, counts the key waits and can run a
// check at each.
#ifndef KESTREL_TESTING_FAKE_KEYBOARD_H_
#define KESTREL_TESTING_FAKE_KEYBOARD_H_

#include <atomic>
#include <functional>
#include <utility>

#include "platform/keyboard.h"

namespace kestrel {

class FakeKeyboard : public Keyboard {
 public:
  // The break key is pressed just before the nth TakeBreak call (from 1).
  void BreakAtPoll(int nth) { break_at_ = nth; }
  // The signal arrives just before the nth TerminationSignal call (from 1).
  void SignalAtPoll(int nth, int signal) {
    signal_at_ = nth;
    signal_ = signal;
  }
  // Has StopMayWait read flag, as a platform keyboard has it read the flag
  // its handlers set; without, every poll asks TakeBreak and
  // TerminationSignal. REQUIRES: flag outlives the keyboard.
  void UseStopFlag(const std::atomic<bool>* flag) { SetStopFlag(flag); }
  // Every key wait from now on calls on_wait, the key being the end of it.
  void OnKeyWait(std::function<void()> on_wait) { on_wait_ = std::move(on_wait); }

  bool TakeBreak() override { return ++break_polls_ == break_at_; }
  int TerminationSignal() override {
    ++signal_polls_;
    return signal_at_ > 0 && signal_polls_ >= signal_at_ ? signal_ : 0;
  }
  void DiscardTypeAhead() override { ++discards_; }
  void Pause(int) override { ++pauses_; }
  void WaitForKey() override {
    ++key_waits_;
    if (on_wait_) on_wait_();
  }

  int break_polls() const { return break_polls_; }
  int key_waits() const { return key_waits_; }
  int discards() const { return discards_; }
  int pauses() const { return pauses_; }

 private:
  int break_at_ = 0;
  int break_polls_ = 0;
  int signal_at_ = 0;
  int signal_ = 0;
  int signal_polls_ = 0;
  int discards_ = 0;
  int pauses_ = 0;
  int key_waits_ = 0;
  std::function<void()> on_wait_;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_FAKE_KEYBOARD_H_
