// FaultyPosixCalls: a PosixCalls table for tests that makes the real
// calls, numbers every call from 1, and fails the calls chosen with the
// errno chosen, so a test can fail each system call of a bulletin's
// replacement in turn. It also notes every close of a descriptor it did
// not see opened (or saw closed already), which would be a double close.
#ifndef KESTREL_TESTING_POSIX_FAULTY_POSIX_CALLS_H_
#define KESTREL_TESTING_POSIX_FAULTY_POSIX_CALLS_H_

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/posix_calls.h"

namespace kestrel {

class FaultyPosixCalls : public PosixCalls {
 public:
  // Makes the nth call (counting all kinds together from 1) fail with the
  // errno, without reaching the system.
  void FailCall(int nth, int error_number) { failures_[nth] = error_number; }
  // Makes every call of the named kind ("LinkAt", "Write", ...) fail with
  // the errno; for Write, error_number 0 makes it return 0 instead.
  void FailEvery(const std::string& kind, int error_number) { always_[kind] = error_number; }
  // Makes every call of the named kind from its nth on (counting that kind
  // alone from 1) fail with the errno.
  void FailFrom(const std::string& kind, int nth, int error_number) {
    from_[kind] = {nth, error_number};
  }
  // Makes no call fail from now on.
  void ClearFailures() {
    failures_.clear();
    always_.clear();
    from_.clear();
  }
  // The kinds of the calls made so far, in order.
  const std::vector<std::string>& calls() const { return calls_; }
  // Closes of descriptors that were not open through this table.
  int bad_closes() const { return bad_closes_; }

  int OpenAt(int dir_fd, const char* name, int flags, mode_t mode) override;
  ssize_t Write(int fd, const void* bytes, size_t size) override;
  ssize_t Read(int fd, void* bytes, size_t size) override;
  int Fsync(int fd) override;
  int Close(int fd) override;
  int Fstat(int fd, struct stat* info) override;
  int FstatAt(int dir_fd, const char* name, struct stat* info, int flags) override;
  ssize_t ReadLinkAt(int dir_fd, const char* name, char* buffer, size_t size) override;
  int RenameAt(int from_dir, const char* from, int to_dir, const char* to) override;
  int LinkAt(int from_dir, const char* from, int to_dir, const char* to) override;
  int UnlinkAt(int dir_fd, const char* name) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fchown(int fd, uid_t owner, gid_t group) override;
  int FcntlLock(int fd, int command, struct flock* lock) override;
  int ReadDirectory(int dir_fd, std::vector<std::string>* names) override;

 private:
  // Numbers the call; true when it is to fail, with errno set.
  bool Fails(const char* kind);

  std::vector<std::string> calls_;
  std::map<int, int> failures_;
  std::map<std::string, int> always_;
  std::map<std::string, std::pair<int, int>> from_;  // kind: first failing call, errno
  std::map<std::string, int> made_;                  // kind: calls so far
  std::set<int> open_;
  int bad_closes_ = 0;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_POSIX_FAULTY_POSIX_CALLS_H_
