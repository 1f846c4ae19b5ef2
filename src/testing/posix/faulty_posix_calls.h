// FaultyPosixCalls: a PosixCalls table for tests that makes the real
// calls, numbers every call from 1, and fails the calls chosen with the
// errno chosen (see FaultyCalls), so a test can fail each system call of a
// bulletin's replacement in turn. It also notes every close of a
// descriptor it did not see opened (or saw closed already), which would be
// a double close. A call of kind "X" is overridden as
//   return Fails("X") ? -1 : PosixCalls::X(...);
#ifndef KESTREL_TESTING_POSIX_FAULTY_POSIX_CALLS_H_
#define KESTREL_TESTING_POSIX_FAULTY_POSIX_CALLS_H_

#include <string>
#include <vector>

#include "platform/posix/posix_calls.h"
#include "testing/faulty_calls.h"

namespace kestrel {

class FaultyPosixCalls : public FaultyCalls<PosixCalls, int, int> {
 public:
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
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_POSIX_FAULTY_POSIX_CALLS_H_
