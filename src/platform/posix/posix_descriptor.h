// Descriptor: an open file descriptor owned through a PosixCalls table and
// closed exactly once; RetryInterrupted: a system call repeated while it is
// interrupted by a signal that neither breaks nor ends the run.
#ifndef KESTREL_PLATFORM_POSIX_POSIX_DESCRIPTOR_H_
#define KESTREL_PLATFORM_POSIX_POSIX_DESCRIPTOR_H_

#include <cerrno>
#include <utility>

#include "platform/posix/posix_calls.h"
#include "platform/status.h"
#include "platform/stop_flags.h"

namespace kestrel {

// Calls call() until it returns anything but -1 with errno EINTR, or a
// break or termination is pending; returns its last result.
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR || StopRecorded()) return result;
  }
}

class Descriptor {
 public:
  Descriptor() = default;
  // Takes ownership of fd (which may be -1, owning nothing).
  Descriptor(PosixCalls* calls, int fd) : calls_(calls), fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(Descriptor&& other) noexcept
      : calls_(other.calls_), fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      calls_ = other.calls_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it; it owns nothing afterwards.
  int Release() { return std::exchange(fd_, -1); }

  // Closes the descriptor once; it owns nothing afterwards, whatever the
  // outcome. An interrupted close has released the descriptor on the
  // systems Kestrel runs on, so it is not repeated.
  Status Close() {
    if (fd_ < 0) return Status::OK();
    const int fd = std::exchange(fd_, -1);
    if (calls_->Close(fd) != 0 && errno != EINTR) return Status::FromErrno(errno);
    return Status::OK();
  }

 private:
  PosixCalls* calls_ = nullptr;
  int fd_ = -1;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_POSIX_DESCRIPTOR_H_
