// Status: the outcome of a platform call, carrying the error's message in
// the words the error stop shows ("Disk full", "Permission denied").
#ifndef KESTREL_PLATFORM_STATUS_H_
#define KESTREL_PLATFORM_STATUS_H_

#include <string>
#include <utility>

namespace kestrel {

class Status {
 public:
  // Success.
  Status() = default;

  static Status OK() { return Status(); }
  // A failure with the message the error stop shows. REQUIRES: non-empty.
  static Status Error(std::string message) { return Status(std::move(message)); }
  // A failure for a POSIX errno value, in the system's words.
  static Status FromErrno(int error_number);

  bool ok() const { return message_.empty(); }
  // The error's message; empty on success.
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message) : message_(std::move(message)) {}
  std::string message_;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_STATUS_H_
