// The POSIX Keyboard: standard input and the signals SIGINT (the break
// key), SIGTERM and SIGHUP (end the run), SIGTSTP during a key wait (the
// terminal's mode restored while stopped) and SIGXFSZ (ignored, so a file
// over the size limit is a failed write, not a killed run).
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/keyboard.h"
#include "platform/posix_platform.h"
#include "platform/posix_signals.h"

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

void OnStopRequest(int) { g_stop_request = 1; }

void OnInterrupt(int) {
  g_break = 1;
  g_interrupts = g_interrupts + 1;
}

void OnTermination(int signal_number) { g_termination = signal_number; }

int64_t MonotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Puts a terminal on standard input into raw mode (one byte at a time, no
// echo, Ctrl+C and Ctrl+Z ordinary keys) for its lifetime and then restores
// the mode it had. A SIGTSTP sent meanwhile restores the mode, stops the
// process, and sets raw mode again when it continues (see StopIfAsked).
class RawMode {
 public:
  RawMode() {
    if (tcgetattr(kInput, &saved_) != 0) return;
    raw_ = saved_;
    raw_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    g_stop_request = 0;
    struct sigaction action = {};
    action.sa_handler = OnStopRequest;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, &saved_stop_);
    active_ = tcsetattr(kInput, TCSANOW, &raw_) == 0;
  }
  ~RawMode() {
    if (active_) tcsetattr(kInput, TCSANOW, &saved_);
    sigaction(SIGTSTP, &saved_stop_, nullptr);
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // After a SIGTSTP: the terminal as it was, the stop the signal asked
  // for, then raw mode again once the process continues.
  void StopIfAsked() {
    if (g_stop_request == 0) return;
    g_stop_request = 0;
    if (active_) tcsetattr(kInput, TCSANOW, &saved_);
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours;
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP);  // returns once a SIGCONT has continued the process
    sigaction(SIGTSTP, &ours, nullptr);
    if (active_) tcsetattr(kInput, TCSANOW, &raw_);
  }

 private:
  struct termios saved_;
  struct termios raw_;
  struct sigaction saved_stop_ = {};
  bool active_ = false;
};

class PosixKeyboard : public Keyboard {
 public:
  PosixKeyboard() {
    g_break = 0;
    g_termination = 0;
    Install(SIGINT, OnInterrupt, &saved_interrupt_);
    Install(SIGTERM, OnTermination, &saved_terminate_);
    Install(SIGHUP, OnTermination, &saved_hangup_);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved_file_size_);
    sigset_t ours = OurSignals();
    sigprocmask(SIG_UNBLOCK, &ours, nullptr);
  }

  // The run's outcome is settled by now: the three signals are held from
  // here to the end of the process, so one that arrives while the program
  // exits cannot turn a complete run into a killed one.
  ~PosixKeyboard() override {
    sigset_t ours = OurSignals();
    sigprocmask(SIG_BLOCK, &ours, nullptr);
    sigaction(SIGXFSZ, &saved_file_size_, nullptr);
    sigaction(SIGHUP, &saved_hangup_, nullptr);
    sigaction(SIGTERM, &saved_terminate_, nullptr);
    sigaction(SIGINT, &saved_interrupt_, nullptr);
  }

  bool TakeBreak() override {
    if (g_break == 0) return false;
    g_break = 0;
    return true;
  }

  int TerminationSignal() override { return g_termination; }

  void DiscardTypeAhead() override {
    if (isatty(kInput) == 1) tcflush(kInput, TCIFLUSH);
  }

  void Pause(int milliseconds) override {
    const int64_t deadline = MonotonicNs() + int64_t{milliseconds} * 1'000'000;
    while (g_termination == 0) {
      const int64_t remaining = deadline - MonotonicNs();
      if (remaining <= 0) return;
      const int64_t step = remaining < kPauseStepNs ? remaining : kPauseStepNs;
      struct timespec sleep_time = {0, static_cast<long>(step)};
      nanosleep(&sleep_time, nullptr);  // a signal cuts it short; the loop goes on
    }
  }

  // Returns on a byte, on the end of input, on any failure of standard
  // input, on a termination signal and on a break that arrives meanwhile
  // (with standard input not a terminal, Ctrl+C is the only key the user
  // has); an unattended run never hangs here.
  void WaitForKey() override {
    if (g_termination != 0) return;
    std::optional<RawMode> raw_mode;
    if (isatty(kInput) == 1) raw_mode.emplace();
    const sig_atomic_t interrupts = g_interrupts;
    while (g_termination == 0 && g_interrupts == interrupts) {
      if (raw_mode) raw_mode->StopIfAsked();
      struct pollfd input = {kInput, POLLIN, 0};
      int ready = poll(&input, 1, kKeyPollMs);
      if (ready < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return;
      }
      if (ready == 0) continue;
      // Ready includes end of input, a hang-up and a closed descriptor
      // (POLLNVAL); the read then returns 0 or fails, and either is the key.
      char key;
      if (read(kInput, &key, 1) < 0 && (errno == EINTR || errno == EAGAIN)) continue;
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

  static void Install(int signal_number, void (*handler)(int), struct sigaction* saved) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call returns at once
    sigaction(signal_number, &action, saved);
  }

  struct sigaction saved_interrupt_ = {};
  struct sigaction saved_terminate_ = {};
  struct sigaction saved_hangup_ = {};
  struct sigaction saved_file_size_ = {};
};

}  // namespace

bool TerminationRecorded() { return g_termination != 0; }

bool StopRecorded() { return g_termination != 0 || g_break != 0; }

std::unique_ptr<Keyboard> NewPosixKeyboard() { return std::make_unique<PosixKeyboard>(); }

}  // namespace kestrel
