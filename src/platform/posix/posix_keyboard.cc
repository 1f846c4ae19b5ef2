// The POSIX Keyboard: standard input and the signals SIGINT (the break
// key), SIGTERM and SIGHUP (end the run), SIGTSTP and SIGCONT during a key
// wait (the terminal's mode restored while stopped, a stop already answered
// by a SIGCONT not made) and SIGXFSZ (ignored, so a file over the size
// limit is a failed write, not a killed run).
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/keyboard.h"
#include "platform/monotonic_clock.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_platform.h"
#include "platform/stop_flags.h"

namespace kestrel {
namespace {

constexpr int kInput = 0;
// The longest single sleep of Pause, so a termination signal ends it soon.
constexpr int64_t kPauseStepNs = 20'000'000;
// The longest single wait of WaitForKey between looks at the signals.
constexpr int kKeyPollMs = 100;

// Set by the handlers, read and cleared by the keyboard; nothing else runs
// inside a handler.
volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_interrupts = 0;  // SIGINTs seen so far, for WaitForKey
volatile sig_atomic_t g_termination = 0;
volatile sig_atomic_t g_stop_request = 0;  // a SIGTSTP during a key wait
volatile sig_atomic_t g_continues = 0;     // SIGCONTs seen during key waits
// Set after g_break or g_termination; the keyboard's stop flag.
static_assert(std::atomic<bool>::is_always_lock_free, "set inside signal handlers");
std::atomic<bool> g_stop_waiting{false};

void OnStopRequest(int) { g_stop_request = 1; }

// A SIGCONT after a SIGTSTP has answered it: whoever stopped the run has
// let it go on, so the stop is not made any more.
void OnContinue(int) {
  g_stop_request = 0;
  g_continues = g_continues + 1;
}

void OnInterrupt(int) {
  g_break = 1;
  g_interrupts = g_interrupts + 1;
  g_stop_waiting.store(true);
}

void OnTermination(int signal_number) {
  g_termination = signal_number;
  g_stop_waiting.store(true);
}

// Installs handler for signal_number without SA_RESTART, keeping the
// previous action in *saved.
void Install(PosixCalls& calls, int signal_number, void (*handler)(int), struct sigaction* saved) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call returns at once
  calls.SignalAction(signal_number, &action, saved);
}

// Installs handler for SIGTSTP or SIGCONT as Install does, the other
// signal held while it runs: the system may start the handler of a
// SIGCONT that arrived later inside that of a SIGTSTP, and the SIGTSTP
// would then seem the later one.
void InstallJobControl(PosixCalls& calls, int signal_number, void (*handler)(int),
                       struct sigaction* saved) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTSTP);
  sigaddset(&action.sa_mask, SIGCONT);
  calls.SignalAction(signal_number, &action, saved);
}

// Sets the action of SIGTSTP to SIG_DFL or SIG_IGN.
void SetStopAction(PosixCalls& calls, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  calls.SignalAction(SIGTSTP, &action, nullptr);
}

// Puts a terminal on standard input into raw mode (one byte at a time, no
// echo, Ctrl+C and Ctrl+Z ordinary keys) for its lifetime and then restores
// the mode it had. A SIGTSTP sent meanwhile restores the mode, stops the
// process, and sets raw mode again when it continues (see StopIfAsked),
// unless a SIGCONT came after it first.
class RawMode {
 public:
  // REQUIRES: calls outlives the mode.
  explicit RawMode(PosixCalls& calls) : calls_(calls) {
    if (calls_.GetTerminalMode(kInput, &saved_) != 0) return;
    raw_ = saved_;
    raw_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    g_stop_request = 0;
    InstallJobControl(calls_, SIGTSTP, OnStopRequest, &saved_stop_);
    InstallJobControl(calls_, SIGCONT, OnContinue, &saved_continue_);
    active_ = calls_.SetTerminalMode(kInput, TCSANOW, &raw_) == 0;
  }
  ~RawMode() {
    if (active_) calls_.SetTerminalMode(kInput, TCSANOW, &saved_);
    calls_.SignalAction(SIGCONT, &saved_continue_, nullptr);
    calls_.SignalAction(SIGTSTP, &saved_stop_, nullptr);
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // After a SIGTSTP that no SIGCONT has answered yet: the terminal as it
  // was, the stop the signal asked for, then raw mode again once the
  // process continues.
  void StopIfAsked() {
    // SIGTSTP is held while the stop is made, so it is raised pending and
    // taken only at the unblocking: a SIGCONT sent from the moment it is
    // pending discards it (as the system discards pending stops), and one
    // sent before is seen in the count, which sets it to be ignored.
    sigset_t stop_signal;
    sigset_t previous;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, SIGTSTP);
    calls_.ThreadSignalMask(SIG_BLOCK, &stop_signal, &previous);
    const sig_atomic_t continues = g_continues;
    if (g_stop_request == 0) {
      calls_.ThreadSignalMask(SIG_SETMASK, &previous, nullptr);
      return;
    }
    g_stop_request = 0;
    if (active_) calls_.SetTerminalMode(kInput, TCSANOW, &saved_);
    SetStopAction(calls_, SIG_DFL);
    calls_.SignalSelf(SIGTSTP);  // not raise(), which holds every signal meanwhile
    if (g_continues != continues) SetStopAction(calls_, SIG_IGN);  // drops the pending stop
    calls_.ThreadSignalMask(SIG_SETMASK, &previous, nullptr);      // stops here until a SIGCONT
    InstallJobControl(calls_, SIGTSTP, OnStopRequest, nullptr);
    if (active_) calls_.SetTerminalMode(kInput, TCSANOW, &raw_);
  }

 private:
  PosixCalls& calls_;
  struct termios saved_;
  struct termios raw_;
  struct sigaction saved_stop_ = {};
  struct sigaction saved_continue_ = {};
  bool active_ = false;
};

class PosixKeyboard : public Keyboard {
 public:
  // REQUIRES: calls outlives the keyboard.
  explicit PosixKeyboard(PosixCalls& calls) : calls_(calls) {
    g_break = 0;
    g_termination = 0;
    g_stop_waiting.store(false);
    SetStopFlag(&g_stop_waiting);
    // Installed whatever the run inherited, an ignored signal too: the
    // break and the termination must end any run that was started.
    Install(calls_, SIGINT, OnInterrupt, &saved_interrupt_);
    Install(calls_, SIGTERM, OnTermination, &saved_terminate_);
    Install(calls_, SIGHUP, OnTermination, &saved_hangup_);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    calls_.SignalAction(SIGXFSZ, &ignore, &saved_file_size_);
    sigset_t ours = OurSignals();
    calls_.ProcessSignalMask(SIG_UNBLOCK, &ours, nullptr);
  }

  // The run's outcome is settled by now: the three signals are held from
  // here to the end of the process, so one that arrives while the program
  // exits cannot turn a complete run into a killed one.
  ~PosixKeyboard() override {
    sigset_t ours = OurSignals();
    calls_.ProcessSignalMask(SIG_BLOCK, &ours, nullptr);
    calls_.SignalAction(SIGXFSZ, &saved_file_size_, nullptr);
    calls_.SignalAction(SIGHUP, &saved_hangup_, nullptr);
    calls_.SignalAction(SIGTERM, &saved_terminate_, nullptr);
    calls_.SignalAction(SIGINT, &saved_interrupt_, nullptr);
  }

  bool TakeBreak() override {
    // Cleared before the flags are read: a stop recorded from then on sets
    // it again.
    g_stop_waiting.store(false);
    if (g_termination != 0) g_stop_waiting.store(true);
    if (g_break == 0) return false;
    g_break = 0;
    return true;
  }

  int TerminationSignal() override { return g_termination; }

  void DiscardTypeAhead() override {
    if (calls_.IsTerminal(kInput) == 1) calls_.FlushTerminal(kInput, TCIFLUSH);
  }

  void Pause(int milliseconds) override {
    const int64_t deadline = MonotonicNs() + int64_t{milliseconds} * 1'000'000;
    while (g_termination == 0) {
      const int64_t remaining = deadline - MonotonicNs();
      if (remaining <= 0) return;
      const int64_t step = remaining < kPauseStepNs ? remaining : kPauseStepNs;
      struct timespec sleep_time = {0, static_cast<long>(step)};
      calls_.Sleep(&sleep_time);  // a signal cuts it short; the loop goes on
    }
  }

  // Returns on a byte, on the end of input, on any failure of standard
  // input, on a termination signal and on a break that arrives meanwhile
  // (with standard input not a terminal, Ctrl+C is the only key the user
  // has); an unattended run never hangs here.
  void WaitForKey() override {
    if (g_termination != 0) return;
    std::optional<RawMode> raw_mode;
    if (calls_.IsTerminal(kInput) == 1) raw_mode.emplace(calls_);
    const sig_atomic_t interrupts = g_interrupts;
    while (g_termination == 0 && g_interrupts == interrupts) {
      if (raw_mode) raw_mode->StopIfAsked();
      struct pollfd input = {kInput, POLLIN, 0};
      int ready = calls_.Poll(&input, 1, kKeyPollMs);
      if (ready < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return;
      }
      if (ready == 0) continue;
      // Ready includes end of input, a hang-up and a closed descriptor
      // (POLLNVAL); the read then returns 0 or fails, and either is the key.
      char key;
      if (calls_.Read(kInput, &key, 1) < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return;
    }
  }

 private:
  static sigset_t OurSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
  }

  PosixCalls& calls_;
  struct sigaction saved_interrupt_ = {};
  struct sigaction saved_terminate_ = {};
  struct sigaction saved_hangup_ = {};
  struct sigaction saved_file_size_ = {};
};

}  // namespace

bool TerminationRecorded() { return g_termination != 0; }

bool StopRecorded() { return g_termination != 0 || g_break != 0; }

std::unique_ptr<Keyboard> NewPosixKeyboard(PosixCalls& calls) {
  return std::make_unique<PosixKeyboard>(calls);
}

std::unique_ptr<Keyboard> NewPosixKeyboard() { return NewPosixKeyboard(RealPosixCalls()); }

}  // namespace kestrel
