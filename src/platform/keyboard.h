// Keyboard: the break key, the termination signals and the key wait.
//
// Signal handlers only record what arrived; the program asks between steps
// of work and unwinds in order, so files are cleaned up and the terminal
// is restored on every path.
#ifndef KESTREL_PLATFORM_KEYBOARD_H_
#define KESTREL_PLATFORM_KEYBOARD_H_

namespace kestrel {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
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
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_KEYBOARD_H_
