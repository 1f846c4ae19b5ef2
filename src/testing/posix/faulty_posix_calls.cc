/*
 * Puts a chance of failure in front of real system calls. Each override asks Fails under its own
 * name; if a failure is due, the call returns with the chosen errno and the system is not reached,
 * otherwise the arguments go on to PosixCalls unchanged. Close differs in that it reaches the
 * system either way. OpenAt and Close also report descriptors as they come and go.
 */
#include "testing/posix/faulty_posix_calls.h"

#include <cerrno>
#include <optional>

namespace kestrel {

// Asks NextFailure once per call and touches errno only when a failure is due, so a caller must
// not ask twice for one call.
bool FaultyPosixCalls::Fails(const char* kind) {
  const std::optional<int> error = NextFailure(kind);
  if (!error) return false;
  errno = *error;
  return true;
}

int FaultyPosixCalls::OpenAt(int dir_fd, const char* name, int flags, mode_t mode) {
  if (Fails("OpenAt")) return -1;
  const int fd = PosixCalls::OpenAt(dir_fd, name, flags, mode);
  // Only a descriptor the system really gave is noted; an injected or real failure leaves nothing
  // to close.
  if (fd >= 0) NoteOpened(fd);
  return fd;
}

ssize_t FaultyPosixCalls::Write(int fd, const void* bytes, size_t size) {
  // A chosen error of 0 stands for a write that takes nothing: it returns 0 and not -1, which lets
  // a test try a caller's handling of a write without progress.
  if (Fails("Write")) return errno == 0 ? 0 : -1;
  return PosixCalls::Write(fd, bytes, size);
}

ssize_t FaultyPosixCalls::Read(int fd, void* bytes, size_t size) {
  return Fails("Read") ? -1 : PosixCalls::Read(fd, bytes, size);
}

int FaultyPosixCalls::Fsync(int fd) { return Fails("Fsync") ? -1 : PosixCalls::Fsync(fd); }

int FaultyPosixCalls::Close(int fd) {
  // Noted before the outcome is known, so a close that fails counts as closed too.
  NoteClosed(fd);
  // A failed close has still released the descriptor, as on the real systems.
  const bool fails = Fails("Close");
  // Saved because the real close below may set errno itself, which would hide the injected value.
  const int error = errno;
  const int result = PosixCalls::Close(fd);
  if (!fails) return result;
  errno = error;
  return -1;
}

int FaultyPosixCalls::Fstat(int fd, struct stat* info) {
  return Fails("Fstat") ? -1 : PosixCalls::Fstat(fd, info);
}

int FaultyPosixCalls::FstatAt(int dir_fd, const char* name, struct stat* info, int flags) {
  return Fails("FstatAt") ? -1 : PosixCalls::FstatAt(dir_fd, name, info, flags);
}

ssize_t FaultyPosixCalls::ReadLinkAt(int dir_fd, const char* name, char* buffer, size_t size) {
  return Fails("ReadLinkAt") ? -1 : PosixCalls::ReadLinkAt(dir_fd, name, buffer, size);
}

int FaultyPosixCalls::RenameAt(int from_dir, const char* from, int to_dir, const char* to) {
  // An injected failure leaves both names as they were, since the rename is not attempted.
  return Fails("RenameAt") ? -1 : PosixCalls::RenameAt(from_dir, from, to_dir, to);
}

int FaultyPosixCalls::LinkAt(int from_dir, const char* from, int to_dir, const char* to) {
  return Fails("LinkAt") ? -1 : PosixCalls::LinkAt(from_dir, from, to_dir, to);
}

int FaultyPosixCalls::UnlinkAt(int dir_fd, const char* name) {
  return Fails("UnlinkAt") ? -1 : PosixCalls::UnlinkAt(dir_fd, name);
}

int FaultyPosixCalls::Fchmod(int fd, mode_t mode) {
  return Fails("Fchmod") ? -1 : PosixCalls::Fchmod(fd, mode);
}

int FaultyPosixCalls::Fchown(int fd, uid_t owner, gid_t group) {
  return Fails("Fchown") ? -1 : PosixCalls::Fchown(fd, owner, group);
}

int FaultyPosixCalls::FcntlLock(int fd, int command, struct flock* lock) {
  return Fails("FcntlLock") ? -1 : PosixCalls::FcntlLock(fd, command, lock);
}

int FaultyPosixCalls::ReadDirectory(int dir_fd, std::vector<std::string>* names) {
  // On an injected failure names is not touched, so it still holds what the caller had in it.
  return Fails("ReadDirectory") ? -1 : PosixCalls::ReadDirectory(dir_fd, names);
}

}  // namespace kestrel
