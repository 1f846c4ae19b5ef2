// Keyboard: the break key, the termination signals and the key wait.
//
// Signal handlers only record what arrived; the program asks between steps
// of work and unwinds in order, so files are cleaned up and the terminal
// is restored on every path. A keyboard whose handlers also set a stop
// flag lets the asking cost one load while nothing has arrived.
#ifndef KESTREL_PLATFORM_KEYBOARD_H_
#define KESTREL_PLATFORM_KEYBOARD_H_

#include <atomic>

namespace kestrel {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // False only when TakeBreak would return false and TerminationSignal 0;
  // reads one flag, with no virtual call. Always true for a keyboard
  // without a stop flag.
  bool StopMayWait() const {
    return stop_flag_ == nullptr || stop_flag_->load(std::memory_order_relaxed);
  }
  // True once the break key (Ctrl+C) has been pressed since the last call.
  virtual bool TakeBreak() = 0;
  // The number of a termination signal (SIGTERM, SIGHUP) that arrived, or 0.
  virtual int TerminationSignal() = 0;
  // Throws away keys typed ahead (only when standard input is a terminal).
  virtual void DiscardTypeAhead() = 0;
  // Waits about the given time; returns early on a termination signal.
  virtual void Pause(int milliseconds) = 0;
  // Waits for one key, not echoed; the end of input counts as a key.
  // Returns early on a termination signal. The terminal's mode is restored
  // before it returns.
  virtual void WaitForKey() = 0;

 protected:
  // Makes StopMayWait read flag, which the keyboard sets whenever it records
  // a break or a termination signal and clears only when neither waits.
  // REQUIRES: flag outlives the keyboard.
  void SetStopFlag(const std::atomic<bool>* flag) { stop_flag_ = flag; }

 private:
  const std::atomic<bool>* stop_flag_ = nullptr;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_KEYBOARD_H_
