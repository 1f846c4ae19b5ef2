#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/keyboard.h"
#include "platform/posix/posix_platform.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Makes fd standard input for the object's lifetime (-1: standard input
// closed).
class StdinFrom {
 public:
  explicit StdinFrom(int fd) : saved_(dup(0)) {
    if (fd >= 0) {
      dup2(fd, 0);
    } else {
      close(0);
    }
  }
  ~StdinFrom() {
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  int saved_;
};

// Runs action on another thread after a delay, unless destroyed first.
class Later {
 public:
  Later(int milliseconds, std::function<void()> action)
      : thread_([this, milliseconds, action] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cancelled_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [this] { return done_; })) {
            action();
          }
        }) {}
  ~Later() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cancelled_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cancelled_;
  bool done_ = false;
  std::thread thread_;
};

// A guard for waits that must end by themselves: sends SIGTERM after a few
// seconds, which the test then sees as a recorded termination signal.
std::unique_ptr<Later> Watchdog() {
  return std::make_unique<Later>(3000, [] { kill(getpid(), SIGTERM); });
}

TEST(PosixKeyboardTest, WaitForKeyEndsOnEveryKindOfUnattendedInput) {
  enum Input { kDevNull, kPipeAtEnd, kClosed, kPipeWithBytes };
  for (Input input : {kDevNull, kPipeAtEnd, kClosed, kPipeWithBytes}) {
    SCOPED_TRACE(input);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    if (input == kPipeWithBytes) {
      ASSERT_EQ(write(fds[1], "xy", 2), 2);
    }
    close(fds[1]);
    int null_fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(null_fd, 0);
    {
      StdinFrom stdin_from(input == kDevNull ? null_fd : input == kClosed ? -1 : fds[0]);
      std::unique_ptr<Keyboard> keyboard = NewPosixKeyboard();
      auto watchdog = Watchdog();
      keyboard->WaitForKey();
      watchdog.reset();
      EXPECT_EQ(keyboard->TerminationSignal(), 0);  // it ended without the watchdog
    }
    if (input == kPipeWithBytes) {
      char rest[4];
      EXPECT_EQ(read(fds[0], rest, sizeof rest), 1);  // exactly one byte was taken
      EXPECT_EQ(rest[0], 'y');
    }
    close(fds[0]);
    close(null_fd);
  }
}

TEST(PosixKeyboardTest, RecordsBreakAndTerminationSignals) {
  {
    std::unique_ptr<Keyboard> keyboard = NewPosixKeyboard();
    EXPECT_FALSE(keyboard->TakeBreak());
    raise(SIGINT);
    EXPECT_TRUE(keyboard->TakeBreak());
    EXPECT_FALSE(keyboard->TakeBreak());
    EXPECT_EQ(keyboard->TerminationSignal(), 0);
    raise(SIGTERM);
    EXPECT_EQ(keyboard->TerminationSignal(), SIGTERM);
    EXPECT_EQ(keyboard->TerminationSignal(), SIGTERM);
    EXPECT_FALSE(keyboard->TakeBreak());
  }
  std::unique_ptr<Keyboard> keyboard = NewPosixKeyboard();
  EXPECT_EQ(keyboard->TerminationSignal(), 0);
  raise(SIGHUP);
  EXPECT_EQ(keyboard->TerminationSignal(), SIGHUP);
}

// The flag that lets a poll skip the keyboard: set by every signal that
// ends the run, cleared only once nothing waits to be taken.
TEST(PosixKeyboardTest, StopFlagIsSetWhileABreakOrASignalWaits) {
  std::unique_ptr<Keyboard> keyboard = NewPosixKeyboard();
  EXPECT_FALSE(keyboard->StopMayWait());
  raise(SIGINT);
  EXPECT_TRUE(keyboard->StopMayWait());
  EXPECT_TRUE(keyboard->TakeBreak());
  EXPECT_FALSE(keyboard->StopMayWait());
  raise(SIGINT);
  raise(SIGINT);
  EXPECT_TRUE(keyboard->TakeBreak());
  EXPECT_FALSE(keyboard->StopMayWait());
  raise(SIGHUP);
  EXPECT_TRUE(keyboard->StopMayWait());
  EXPECT_FALSE(keyboard->TakeBreak());
  EXPECT_TRUE(keyboard->StopMayWait());  // the termination is never taken
  EXPECT_EQ(keyboard->TerminationSignal(), SIGHUP);
  EXPECT_TRUE(keyboard->StopMayWait());
  // A new keyboard starts with nothing recorded.
  keyboard.reset();
  keyboard = NewPosixKeyboard();
  EXPECT_FALSE(keyboard->StopMayWait());
  raise(SIGTERM);
  EXPECT_TRUE(keyboard->StopMayWait());
}

TEST(PosixKeyboardTest, InstallsHandlersWithoutRestartAndRestoresThePrevious) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction marker = {};
  marker.sa_handler = [](int) {};
  sigemptyset(&marker.sa_mask);
  marker.sa_flags = SA_RESTART;
  struct sigaction original[3];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(sigaction(signals[i], &marker, &original[i]), 0);
  {
    std::unique_ptr<Keyboard> keyboard = NewPosixKeyboard();
    for (int signal_number : signals) {
      struct sigaction now;
      ASSERT_EQ(sigaction(signal_number, nullptr, &now), 0);
      EXPECT_NE(now.sa_handler, marker.sa_handler) << signal_number;
      EXPECT_EQ(now.sa_flags & SA_RESTART, 0) << signal_number;
    }
  }
  for (int i = 0; i < 3; ++i) {
    struct sigaction now;
    ASSERT_EQ(sigaction(signals[i], &original[i], &now), 0);
    EXPECT_EQ(now.sa_handler, marker.sa_handler) << signals[i];
  }
}

TEST(PosixKeyboardTest, BreakDuringTheKeyWaitCountsAsTheKey) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // the write end stays open: no byte unless written
  StdinFrom stdin_from(fds[0]);
  std::unique_ptr<Keyboard> keyboard = NewPosixKeyboard();
  {
    Later interrupt(100, [] { kill(getpid(), SIGINT); });
    auto watchdog = Watchdog();
    keyboard->WaitForKey();
  }
  EXPECT_EQ(keyboard->TerminationSignal(), 0);
  EXPECT_TRUE(keyboard->TakeBreak());  // still there for the program to see

  // A break from before the wait does not end it.
  raise(SIGINT);
  {
    Later type(300, [&] { ASSERT_EQ(write(fds[1], "k", 1), 1); });
    auto watchdog = Watchdog();
    Clock::time_point start = Clock::now();
    keyboard->WaitForKey();
    EXPECT_GE(MillisecondsSince(start), 250);
  }
  EXPECT_EQ(keyboard->TerminationSignal(), 0);
  close(fds[0]);
  close(fds[1]);
}

TEST(PosixKeyboardTest, TerminationSignalCutsWaitsShort) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // the write end stays open: no key ever comes
  StdinFrom stdin_from(fds[0]);
  std::unique_ptr<Keyboard> keyboard = NewPosixKeyboard();

  Clock::time_point start = Clock::now();
  keyboard->Pause(60);
  EXPECT_GE(MillisecondsSince(start), 60);

  {
    Later terminate(100, [] { kill(getpid(), SIGTERM); });
    start = Clock::now();
    keyboard->Pause(10000);
    EXPECT_LT(MillisecondsSince(start), 2000);
    EXPECT_EQ(keyboard->TerminationSignal(), SIGTERM);
  }
  keyboard.reset();  // one keyboard at a time: each restores what it found
  keyboard = NewPosixKeyboard();
  {
    Later terminate(100, [] { kill(getpid(), SIGTERM); });
    start = Clock::now();
    keyboard->WaitForKey();
    EXPECT_LT(MillisecondsSince(start), 2000);
    EXPECT_EQ(keyboard->TerminationSignal(), SIGTERM);
  }
  // Once a termination signal is recorded, neither waits at all.
  start = Clock::now();
  keyboard->Pause(10000);
  keyboard->WaitForKey();
  EXPECT_LT(MillisecondsSince(start), 1000);
  close(fds[0]);
  close(fds[1]);
}

// A pseudo-terminal whose slave side stands in for a terminal on standard
// input.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name != nullptr) slave_ = open(name, O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
};

bool Readable(int fd, int milliseconds) {
  struct pollfd poll_fd = {fd, POLLIN, 0};
  return poll(&poll_fd, 1, milliseconds) > 0 && (poll_fd.revents & POLLIN) != 0;
}

TEST(PosixKeyboardTest, OnATerminalReadsOneRawKeyWithoutEchoAndRestoresTheMode) {
  PseudoTerminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal";
  struct termios before;
  ASSERT_EQ(tcgetattr(terminal.slave(), &before), 0);
  before.c_lflag |= ICANON | ECHO | ISIG;
  ASSERT_EQ(tcsetattr(terminal.slave(), TCSANOW, &before), 0);
  StdinFrom stdin_from(terminal.slave());
  std::unique_ptr<Keyboard> keyboard = NewPosixKeyboard();
  {
    // Ctrl+C with no line end: in the terminal's own mode it would raise
    // no key at all.
    Later type(200, [&] { ASSERT_EQ(write(terminal.master(), "\x03", 1), 1); });
    auto watchdog = Watchdog();
    keyboard->WaitForKey();
  }
  EXPECT_EQ(keyboard->TerminationSignal(), 0);
  EXPECT_FALSE(keyboard->TakeBreak());
  EXPECT_FALSE(Readable(terminal.master(), 100));  // nothing was echoed
  struct termios after;
  ASSERT_EQ(tcgetattr(0, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

TEST(PosixKeyboardTest, DiscardsTypeAheadOnlyOnATerminal) {
  PseudoTerminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal";
  ASSERT_EQ(write(terminal.master(), "abc\n", 4), 4);
  ASSERT_TRUE(Readable(terminal.slave(), 1000));
  {
    StdinFrom stdin_from(terminal.slave());
    NewPosixKeyboard()->DiscardTypeAhead();
  }
  EXPECT_FALSE(Readable(terminal.slave(), 100));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  {
    StdinFrom stdin_from(fds[0]);
    NewPosixKeyboard()->DiscardTypeAhead();
  }
  char kept[4];
  EXPECT_EQ(read(fds[0], kept, sizeof kept), 3);
  close(fds[0]);
  close(fds[1]);
}

// Waits up to two seconds for the child to stop or end; false (and the
// child killed) when it does neither.
bool WaitForChild(pid_t child, int* status, int options) {
  for (int i = 0; i < 200; ++i) {
    if (waitpid(child, status, options | WNOHANG) == child) return true;
    usleep(10'000);
  }
  kill(child, SIGKILL);
  waitpid(child, status, 0);
  return false;
}

// True once the terminal's local modes satisfy the test, within a second.
template <typename Test>
bool ModeBecomes(int fd, Test test) {
  for (int i = 0; i < 100; ++i) {
    struct termios mode;
    if (tcgetattr(fd, &mode) == 0 && test(mode.c_lflag)) return true;
    usleep(10'000);
  }
  return false;
}

// Forks a child that waits for a key on the terminal's slave side, in a
// process group of its own, which a stop signal can stop; its pid, or -1.
pid_t StartKeyWait(const PseudoTerminal& terminal) {
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    dup2(terminal.slave(), 0);
    NewPosixKeyboard()->WaitForKey();
    _exit(0);
  }
  return child;
}

TEST(PosixKeyboardTest, StopSignalDuringTheKeyWaitRestoresTheTerminalUntilContinued) {
  PseudoTerminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal";
  struct termios before;
  ASSERT_EQ(tcgetattr(terminal.slave(), &before), 0);
  before.c_lflag |= ICANON | ECHO | ISIG;
  ASSERT_EQ(tcsetattr(terminal.slave(), TCSANOW, &before), 0);
  const pid_t child = StartKeyWait(terminal);
  ASSERT_GE(child, 0);
  auto raw = [](tcflag_t flags) { return (flags & (ICANON | ECHO | ISIG)) == 0; };
  auto cooked = [](tcflag_t flags) {
    return (flags & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG);
  };
  EXPECT_TRUE(ModeBecomes(terminal.slave(), raw));
  ASSERT_EQ(kill(child, SIGTSTP), 0);
  int status = 0;
  ASSERT_TRUE(WaitForChild(child, &status, WUNTRACED));
  EXPECT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(ModeBecomes(terminal.slave(), cooked));  // the shell gets its terminal back
  ASSERT_EQ(kill(child, SIGCONT), 0);
  EXPECT_TRUE(ModeBecomes(terminal.slave(), raw));
  // A typed Ctrl+Z is a key like any other.
  ASSERT_EQ(write(terminal.master(), "\x1a", 1), 1);
  ASSERT_TRUE(WaitForChild(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(ModeBecomes(terminal.slave(), cooked));
}

// The state letter of a process ('S' sleeping, 'T' stopped, ...) from
// /proc, or '?' where there is none.
char ProcessState(pid_t pid) {
  FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr) return '?';
  char state = '?';
  if (std::fscanf(stat, "%*d (%*[^)]) %c", &state) != 1) state = '?';
  std::fclose(stat);
  return state;
}

// Spins for about the given time, so a gap between two signals is shorter
// than any sleep gives.
void SpinMicroseconds(int64_t microseconds) {
  const Clock::time_point until = Clock::now() + std::chrono::microseconds(microseconds);
  while (Clock::now() < until) {
  }
}

// A SIGCONT answers the SIGTSTP before it: whoever stopped the run let it
// go on, so a burst of both that ends with SIGCONT leaves the key wait
// running, wherever in the wait's handling of the first SIGTSTP the others
// arrive.
TEST(PosixKeyboardTest, StopSignalAnsweredByAContinueIsNotMadeAgain) {
  PseudoTerminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal";
  if (ProcessState(getpid()) == '?') GTEST_SKIP() << "no /proc to read a process's state";
  const pid_t child = StartKeyWait(terminal);
  ASSERT_GE(child, 0);
  auto raw = [](tcflag_t flags) { return (flags & (ICANON | ECHO | ISIG)) == 0; };
  EXPECT_TRUE(ModeBecomes(terminal.slave(), raw));
  int left_stopped = 0;
  const int kRounds = 400;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(kill(child, SIGTSTP), 0);
    SpinMicroseconds(round % 100);  // the rest lands before, in or after the stop
    ASSERT_EQ(kill(child, SIGCONT), 0);
    ASSERT_EQ(kill(child, SIGTSTP), 0);
    ASSERT_EQ(kill(child, SIGCONT), 0);
    usleep(3000);  // time for a stop made late to show
    if (ProcessState(child) == 'T') {
      ++left_stopped;
      kill(child, SIGCONT);
      usleep(3000);
    }
  }
  // Replayed, about one burst in five was left stopped. A SIGCONT still
  // in flight when the stop is raised is lost to the system's own rule
  // (a new stop signal discards a pending SIGCONT): measured at about
  // three bursts in 10,000 of these on an idle machine and at about one in
  // a hundred on a loaded one (the window widens when the run is put off),
  // so up to one in twenty is allowed: far from the one in five of a wait
  // that makes the stop again.
  std::printf("[ figures  ] %d of %d bursts left the key wait stopped\n", left_stopped, kRounds);
  EXPECT_LE(left_stopped, kRounds / 20) << "of " << kRounds << " bursts";
  // The wait still ends on a key.
  ASSERT_EQ(write(terminal.master(), "k", 1), 1);
  int status = 0;
  ASSERT_TRUE(WaitForChild(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kestrel
