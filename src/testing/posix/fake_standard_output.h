// FakeStandardOutput: a PosixCalls table for tests whose standard output
// (descriptor 1) is a terminal, a pipe or a regular file in memory. It
// keeps what the writes take and the size each write was given, takes at
// most a chosen count a write (a slow link), answers chosen errno values
// first, and can refuse to start threads. Writes that cannot wait are
// refused with EOPNOTSUPP, as on a system without them. Every other call,
// and the calls on other descriptors, are the real ones. Safe to call from
// several threads.
#ifndef KESTREL_TESTING_POSIX_FAKE_STANDARD_OUTPUT_H_
#define KESTREL_TESTING_POSIX_FAKE_STANDARD_OUTPUT_H_

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/posix_calls.h"

namespace kestrel {

class FakeStandardOutput : public PosixCalls {
 public:
  enum Kind { kTerminal, kPipe, kRegularFile };

  // Standard output of kind; a terminal of rows x columns.
  explicit FakeStandardOutput(Kind kind, unsigned short rows = 25, unsigned short columns = 80)
      : kind_(kind), rows_(rows), columns_(columns) {}

  // Each write takes at most most bytes from now on.
  void TakeAtMost(size_t most) {
    const std::lock_guard<std::mutex> lock(mutex_);
    most_ = most;
  }
  // The next writes fail with these errno values, one each, in order.
  void FailNextWrites(std::vector<int> errors) {
    const std::lock_guard<std::mutex> lock(mutex_);
    errors_.insert(errors_.end(), errors.begin(), errors.end());
  }
  // StartThread fails from now on, as when the system has no thread to give.
  void RefuseThreads() {
    const std::lock_guard<std::mutex> lock(mutex_);
    refuse_threads_ = true;
  }

  // Everything the writes took.
  std::string written() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }
  // The size each write was given, failed ones included.
  std::vector<size_t> write_sizes() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return write_sizes_;
  }
  // The threads asked for, refused ones included.
  int threads_asked() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return threads_asked_;
  }

  ssize_t Write(int fd, const void* bytes, size_t size) override {
    if (fd != 1) return PosixCalls::Write(fd, bytes, size);
    const std::lock_guard<std::mutex> lock(mutex_);
    write_sizes_.push_back(size);
    if (!errors_.empty()) {
      errno = errors_.front();
      errors_.pop_front();
      return -1;
    }
    const size_t taken = std::min(size, most_);
    written_.append(static_cast<const char*>(bytes), taken);
    return static_cast<ssize_t>(taken);
  }
  int Fstat(int fd, struct stat* info) override {
    if (fd != 1) return PosixCalls::Fstat(fd, info);
    std::memset(info, 0, sizeof *info);
    info->st_mode = kind_ == kTerminal ? S_IFCHR | 0620
                    : kind_ == kPipe   ? S_IFIFO | 0600
                                       : S_IFREG | 0644;
    return 0;
  }
  int IsTerminal(int fd) override {
    if (fd != 1) return PosixCalls::IsTerminal(fd);
    if (kind_ == kTerminal) return 1;
    errno = ENOTTY;
    return 0;
  }
  int TerminalSize(int fd, struct winsize* size) override {
    if (fd != 1) return PosixCalls::TerminalSize(fd, size);
    if (kind_ != kTerminal) {
      errno = ENOTTY;
      return -1;
    }
    std::memset(size, 0, sizeof *size);
    size->ws_row = rows_;
    size->ws_col = columns_;
    return 0;
  }
  int UntransmittedBytes(int fd, int* count) override {
    if (fd != 1) return PosixCalls::UntransmittedBytes(fd, count);
    if (kind_ != kTerminal) {
      errno = ENOTTY;
      return -1;
    }
    *count = 0;
    return 0;
  }
  ssize_t WriteWithoutWaiting(int fd, const void* bytes, size_t size) override {
    if (fd != 1) return PosixCalls::WriteWithoutWaiting(fd, bytes, size);
    errno = EOPNOTSUPP;
    return -1;
  }
  int Poll(struct pollfd* fds, nfds_t count, int timeout_milliseconds) override {
    if (count != 1 || fds[0].fd != 1) return PosixCalls::Poll(fds, count, timeout_milliseconds);
    fds[0].revents = static_cast<short>(fds[0].events & POLLOUT);
    return 1;
  }
  int StartThread(pthread_t* thread, size_t stack_bytes, void* (*run)(void*),
                  void* argument) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++threads_asked_;
      if (refuse_threads_) return EAGAIN;
    }
    return PosixCalls::StartThread(thread, stack_bytes, run, argument);
  }

 private:
  const Kind kind_;
  const unsigned short rows_;
  const unsigned short columns_;
  std::mutex mutex_;
  size_t most_ = static_cast<size_t>(-1);
  std::deque<int> errors_;
  bool refuse_threads_ = false;
  int threads_asked_ = 0;
  std::string written_;
  std::vector<size_t> write_sizes_;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_POSIX_FAKE_STANDARD_OUTPUT_H_
