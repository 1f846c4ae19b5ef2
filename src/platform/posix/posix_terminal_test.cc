#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "platform/terminal.h"
#include "testing/posix/fake_standard_output.h"

namespace kestrel {
namespace {

// Makes fd standard output for the object's lifetime. Test results are
// checked only afterwards, so that no report goes to fd.
class StdoutTo {
 public:
  explicit StdoutTo(int fd) {
    std::fflush(stdout);
    saved_ = dup(1);
    dup2(fd, 1);
  }
  ~StdoutTo() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// Sets (or with nullopt, unsets) an environment variable for the object's
// lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// Everything readable from fd within a short while.
std::string Drain(int fd) {
  std::string bytes;
  struct pollfd poll_fd = {fd, POLLIN, 0};
  char buffer[4096];
  while (poll(&poll_fd, 1, 100) > 0 && (poll_fd.revents & POLLIN) != 0) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

// The threads of this process, or -1 where the system does not list them.
int ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

// The threads of this process once they are no more than expected, or
// after two seconds, as many as there are then: a joined thread can stay
// listed for a moment (under an emulator, longer).
int ThreadCountSettled(int expected) {
  int count = ThreadCount();
  for (int i = 0; i < 200 && count > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = ThreadCount();
  }
  return count;
}

// The whole content of the file open for reading on fd.
std::string FileContent(int fd) {
  std::string bytes;
  char buffer[65536];
  off_t at = 0;
  ssize_t got;
  while ((got = pread(fd, buffer, sizeof buffer, at)) > 0) {
    bytes.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  return bytes;
}

struct Observed {
  bool interactive;
  bool smart;
  bool colour;
  int rows;
  int columns;
};

Observed Observe(const Terminal& terminal) {
  return {terminal.IsInteractive(), terminal.IsSmart(), terminal.ColourAllowed(), terminal.Rows(),
          terminal.Columns()};
}

TEST(PosixTerminalTest, PipeIsPlainAndGetsBytesOnlyWhenFlushed) {
  ScopedEnv term("TERM", "xterm");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Observed observed;
  std::string before_flush;
  std::string after_flush;
  {
    StdoutTo stdout_to(fds[1]);
    std::unique_ptr<Terminal> terminal = NewPosixTerminal();
    observed = Observe(*terminal);
    terminal->Write("ab");
    terminal->Write("c");
    before_flush = Drain(fds[0]);
    terminal->Flush();
    after_flush = Drain(fds[0]);
    terminal->Write("tail");  // sent by the destructor
  }
  close(fds[1]);
  EXPECT_FALSE(observed.interactive);
  EXPECT_FALSE(observed.smart);
  EXPECT_EQ(observed.rows, 25);
  EXPECT_EQ(observed.columns, 80);
  EXPECT_EQ(before_flush, "");
  EXPECT_EQ(after_flush, "abc");
  EXPECT_EQ(Drain(fds[0]), "tail");
  close(fds[0]);
}

// A log file (cron's ">> log" among them) takes a write without waiting for
// anyone: each flush writes it there and then, with no thread started.
TEST(PosixTerminalTest, RegularFileIsWrittenByTheFlushItself) {
  const std::string big(1 << 20, 'b');
  const struct {
    const char* what;
    int flags;
    std::string before;
  } cases[] = {
      {"a new file", O_RDWR | O_TRUNC, ""},
      {"a log appended to", O_RDWR | O_APPEND, "earlier runs\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char name[] = "/tmp/kestrel-terminal-XXXXXX";
    const int made = mkstemp(name);
    ASSERT_GE(made, 0);
    ASSERT_EQ(write(made, c.before.data(), c.before.size()), static_cast<ssize_t>(c.before.size()));
    close(made);
    const int fd = open(name, c.flags);
    ASSERT_GE(fd, 0);
    unlink(name);
    Observed observed;
    int threads_before = 0;
    int threads_after = 0;
    std::string after_write, after_flush, after_big;
    {
      StdoutTo stdout_to(fd);
      threads_before = ThreadCount();
      std::unique_ptr<Terminal> terminal = NewPosixTerminal();
      observed = Observe(*terminal);
      terminal->Write("abc");
      after_write = FileContent(fd);
      terminal->Flush();
      after_flush = FileContent(fd);  // no waiting: it is there already
      terminal->Write(big);
      terminal->Flush();
      after_big = FileContent(fd);
      threads_after = ThreadCount();
      EXPECT_TRUE(terminal->OutputTaken());
      terminal->Write("tail");  // written by the destructor
    }
    EXPECT_FALSE(observed.interactive);
    EXPECT_FALSE(observed.smart);
    EXPECT_EQ(after_write, c.before);
    EXPECT_EQ(after_flush, c.before + "abc");
    EXPECT_TRUE(after_big == c.before + "abc" + big);
    EXPECT_TRUE(FileContent(fd) == c.before + "abc" + big + "tail");
    EXPECT_EQ(threads_after, threads_before);
    close(fd);
  }
}

// True when this system writes a pipe with a write that cannot wait
// (Linux 6.4 and later).
bool PipesTakeWritesThatCannotWait() {
#if defined(__linux__) && defined(RWF_NOWAIT)
  int fds[2];
  if (pipe(fds) != 0) return false;
  char byte = 'x';
  struct iovec part = {&byte, 1};
  const bool taken = pwritev2(fds[1], &part, 1, -1, RWF_NOWAIT) == 1;
  close(fds[0]);
  close(fds[1]);
  return taken;
#else
  return false;
#endif
}

// A pipe with room takes a flush there and then where the system has
// writes that cannot wait; a full one, or a system without them, gets the
// writer thread at the first flush with bytes, which is gone once the
// terminal is. Either way the bytes arrive after what was in the pipe.
TEST(PosixTerminalTest, PipeGetsAWriterOnlyForWhatItCannotTakeAtOnce) {
  if (ThreadCount() < 0) GTEST_SKIP() << "no /proc/self/task";
  const bool at_once = PipesTakeWritesThatCannotWait();
  const struct {
    const char* what;
    bool full;
    int writers_started;
  } cases[] = {
      {"a pipe with room", false, at_once ? 0 : 1},
      {"a full pipe", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string filler;
    if (c.full) {
      filler.assign(static_cast<size_t>(fcntl(fds[1], F_GETPIPE_SZ)), 'f');
      ASSERT_EQ(write(fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    }
    int before = 0, flushed_empty = 0, written = 0, flushed = 0, after = 0;
    std::string received;
    {
      StdoutTo stdout_to(fds[1]);
      before = ThreadCount();
      std::unique_ptr<Terminal> terminal = NewPosixTerminal();
      terminal->Flush();
      flushed_empty = ThreadCount();
      terminal->Write("abc");
      written = ThreadCount();
      terminal->Flush();
      flushed = ThreadCount();
      received = Drain(fds[0]);
    }
    after = ThreadCountSettled(before);
    close(fds[1]);
    close(fds[0]);
    EXPECT_EQ(flushed_empty, before);
    EXPECT_EQ(written, before);
    EXPECT_EQ(flushed, before + c.writers_started);
    EXPECT_TRUE(received == filler + "abc");
    EXPECT_EQ(after, before);
  }
}

TEST(PosixTerminalTest, FlushSendsEverythingThroughPartialWrites) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Non-blocking, a write into the pipe stops short when it is full.
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  std::string sent;
  for (int i = 0; i < 1 << 20; ++i) sent += static_cast<char>('a' + i % 26);
  std::string received;
  std::thread reader([&] {
    char buffer[8192];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, got);
  });
  {
    StdoutTo stdout_to(fds[1]);
    std::unique_ptr<Terminal> terminal = NewPosixTerminal();
    terminal->Write(sent);
    terminal->Flush();
  }
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

TEST(PosixTerminalTest, ClosedReaderDoesNotEndTheRun) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  {
    StdoutTo stdout_to(fds[1]);
    std::unique_ptr<Terminal> terminal = NewPosixTerminal();
    terminal->Write("nobody reads this");
    terminal->Flush();
    terminal->Write("nor this");
  }
  close(fds[1]);
  struct sigaction pipe_action;
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &pipe_action), 0);
  EXPECT_EQ(pipe_action.sa_handler, SIG_IGN);  // and the process is still here
}

TEST(PosixTerminalTest, AnOutputThatTakesNothingNeverHoldsTheWorkAndTheEndGivesUpOnIt) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int capacity = fcntl(fds[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string filler(static_cast<size_t>(capacity), 'f');
  ASSERT_EQ(write(fds[1], filler.data(), filler.size()), capacity);  // nobody reads: full
  using Clock = std::chrono::steady_clock;
  bool taken_before = false;
  bool taken_while_full = true;
  double flush_seconds = 0;
  double drain_seconds = 0;
  int status_flags = 0;
  {
    StdoutTo stdout_to(fds[1]);
    std::unique_ptr<Terminal> terminal = NewPosixTerminal();
    taken_before = terminal->OutputTaken();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 100; ++i) {
      terminal->Write(std::string(1000, 'x'));
      terminal->Flush();
    }
    flush_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    taken_while_full = terminal->OutputTaken();
    const Clock::time_point drain_start = Clock::now();
    terminal->Drain();
    drain_seconds = std::chrono::duration<double>(Clock::now() - drain_start).count();
    status_flags = fcntl(1, F_GETFL);
  }
  close(fds[1]);
  EXPECT_TRUE(taken_before);
  EXPECT_LT(flush_seconds, 0.5);
  EXPECT_FALSE(taken_while_full);
  EXPECT_GE(drain_seconds, 0.9);
  EXPECT_LT(drain_seconds, 5.0);
  EXPECT_EQ(status_flags & O_NONBLOCK, 0);
  EXPECT_EQ(Drain(fds[0]).substr(0, filler.size()), filler);
  close(fds[0]);
}

TEST(PosixTerminalTest, DrainWaitsWhileASlowReaderTakesBytes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int capacity = fcntl(fds[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  // More than the pipe holds, read slowly: 16 KiB every 0.3 s, so that no
  // second passes without progress although the whole takes longer.
  const std::string sent(static_cast<size_t>(capacity) + 2 * 16384, 's');
  std::string received;
  std::thread reader([&] {
    char buffer[16384];
    ssize_t got;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<size_t>(got));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  {
    StdoutTo stdout_to(fds[1]);
    std::unique_ptr<Terminal> terminal = NewPosixTerminal();
    terminal->Write(sent);
    terminal->Drain();
  }
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received.size(), sent.size());
}

TEST(PosixTerminalTest, TerminalReportsItsSizeTermAndNoColor) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pty";
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const struct {
    std::optional<std::string> term;
    std::optional<std::string> no_color;
    unsigned short rows;
    unsigned short columns;
    Observed expected;
  } cases[] = {
      {"xterm", std::nullopt, 40, 132, {true, true, true, 40, 132}},
      {"dumb", std::nullopt, 40, 132, {true, false, true, 40, 132}},
      {"", "", 30, 100, {true, false, true, 30, 100}},
      {std::nullopt, "1", 30, 100, {true, false, false, 30, 100}},
      {"vt100", "1", 0, 0, {true, true, false, 25, 80}},
      {"vt100", std::nullopt, 50, 0, {true, true, true, 25, 80}},
  };
  for (const auto& c : cases) {
    ScopedEnv term("TERM", c.term);
    ScopedEnv no_color("NO_COLOR", c.no_color);
    struct winsize size = {};
    size.ws_row = c.rows;
    size.ws_col = c.columns;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    Observed observed;
    {
      StdoutTo stdout_to(slave);
      std::unique_ptr<Terminal> terminal = NewPosixTerminal();
      observed = Observe(*terminal);
      terminal->Write("hi");
    }
    SCOPED_TRACE(c.term.value_or("<unset>") + " " + c.no_color.value_or("<unset>"));
    EXPECT_EQ(observed.interactive, c.expected.interactive);
    EXPECT_EQ(observed.smart, c.expected.smart);
    EXPECT_EQ(observed.colour, c.expected.colour);
    EXPECT_EQ(observed.rows, c.expected.rows);
    EXPECT_EQ(observed.columns, c.expected.columns);
    EXPECT_EQ(Drain(master), "hi");
  }
  close(slave);
  close(master);
}

// A screen's worth of bytes for a 60-row terminal: more than one write
// is given, and not a whole number of writes.
std::string SixtyRowScreen() {
  std::string screen = "\x1b[H";
  for (int row = 1; row <= 60; ++row) {
    for (int column = 1; column <= 80; ++column)
      screen += static_cast<char>('a' + (row + column) % 26);
  }
  return screen;  // 4,803 bytes
}

// What the output is given arrives whole and in order, in writes of at
// most 512 bytes (a regular file's in one), however little each write
// takes and whatever it answers first; a reader that went away ends the
// writing there.
TEST(PosixTerminalTest, EveryByteReachesTheOutputInWritesOfAtMostAChunk) {
  const std::string screen = SixtyRowScreen();
  const size_t all = screen.size();
  const struct {
    const char* what;
    FakeStandardOutput::Kind kind;
    size_t taken_a_write;
    std::vector<int> errors_first;
    bool threads;
    size_t largest_write;
    bool arrives;
  } cases[] = {
      {"a 60-row terminal", FakeStandardOutput::kTerminal, all, {}, true, 512, true},
      {"a serial line taking a byte a write",
       FakeStandardOutput::kTerminal,
       1,
       {},
       true,
       512,
       true},
      {"a line taking 300 bytes a write", FakeStandardOutput::kTerminal, 300, {}, true, 512, true},
      {"interrupted, then left non-blocking and full",
       FakeStandardOutput::kTerminal,
       all,
       {EINTR, EAGAIN},
       true,
       512,
       true},
      {"no thread to be had", FakeStandardOutput::kTerminal, all, {}, false, 512, true},
      {"a pipe", FakeStandardOutput::kPipe, all, {}, true, 512, true},
      {"a regular file", FakeStandardOutput::kRegularFile, all, {}, true, all, true},
      {"a reader that went away", FakeStandardOutput::kPipe, all, {EPIPE}, true, 512, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeStandardOutput output(c.kind, 60, 80);
    output.TakeAtMost(c.taken_a_write);
    output.FailNextWrites(c.errors_first);
    if (!c.threads) output.RefuseThreads();
    {
      std::unique_ptr<Terminal> terminal = NewPosixTerminal(&output);
      EXPECT_EQ(terminal->Rows(), c.kind == FakeStandardOutput::kTerminal ? 60 : 25);
      terminal->Write(screen);
      terminal->Flush();
      terminal->Drain();
      terminal->Write("after");
    }
    const std::vector<size_t> sizes = output.write_sizes();
    ASSERT_FALSE(sizes.empty());
    EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), c.largest_write);
    if (c.arrives) {
      EXPECT_TRUE(output.written() == screen + "after") << output.written().size() << " bytes";
    } else {
      EXPECT_EQ(output.written(), "");
      EXPECT_EQ(sizes.size(), 1u) << "nothing more is tried";
    }
  }
}

// With no thread to be had, each flush writes there and then, and the
// thread is not asked for again.
TEST(PosixTerminalTest, WithNoThreadFlushWritesItself) {
  FakeStandardOutput output(FakeStandardOutput::kTerminal);
  output.RefuseThreads();
  const std::string first(1000, 'a');
  std::string after_first, after_second;
  {
    std::unique_ptr<Terminal> terminal = NewPosixTerminal(&output);
    terminal->Write(first);
    terminal->Flush();
    after_first = output.written();
    terminal->Write("b");
    terminal->Flush();
    after_second = output.written();
    EXPECT_TRUE(terminal->OutputTaken());
  }
  EXPECT_TRUE(after_first == first);
  EXPECT_TRUE(after_second == first + 'b');
  EXPECT_EQ(output.threads_asked(), 1);
}

}  // namespace
}  // namespace kestrel
