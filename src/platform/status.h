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
  // A failure for a POSIX errno value, in a text fixed for every system.
  static Status FromErrno(int error_number);

  bool ok() const { return message_.empty(); }
  // The error's message; empty on success.
  const std::string& message() const { return message_; }
  // The errno value of a failure made by FromErrno, else 0.
  int error_number() const { return error_number_; }

 private:
  explicit Status(std::string message, int error_number = 0)
      : message_(std::move(message)), error_number_(error_number) {}
  std::string message_;
  int error_number_ = 0;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_STATUS_H_
