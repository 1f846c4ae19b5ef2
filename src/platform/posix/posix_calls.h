// PosixCalls: the system calls the POSIX file system makes for the input
// files and the bulletins, behind one table, so that a test can fail any
// one of them with the errno it chooses or answer them from a file system
// of its own. The real table passes each call to the system unchanged;
// every member returns what the system call returns and sets errno as it
// does.
#ifndef KESTREL_PLATFORM_POSIX_POSIX_CALLS_H_
#define KESTREL_PLATFORM_POSIX_POSIX_CALLS_H_

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

struct winsize;

namespace kestrel {

class PosixCalls {
 public:
  virtual ~PosixCalls() = default;
  // openat(2); the mode is used only with O_CREAT.
  virtual int OpenAt(int dir_fd, const char* name, int flags, mode_t mode);
  // write(2).
  virtual ssize_t Write(int fd, const void* bytes, size_t size);
  // read(2).
  virtual ssize_t Read(int fd, void* bytes, size_t size);
  // fsync(2).
  virtual int Fsync(int fd);
  // close(2).
  virtual int Close(int fd);
  // fstat(2).
  virtual int Fstat(int fd, struct stat* info);
  // fstatat(2).
  virtual int FstatAt(int dir_fd, const char* name, struct stat* info, int flags);
  // readlinkat(2).
  virtual ssize_t ReadLinkAt(int dir_fd, const char* name, char* buffer, size_t size);
  // renameat(2).
  virtual int RenameAt(int from_dir, const char* from, int to_dir, const char* to);
  // linkat(2), never following a symbolic link.
  virtual int LinkAt(int from_dir, const char* from, int to_dir, const char* to);
  // unlinkat(2) of a file.
  virtual int UnlinkAt(int dir_fd, const char* name);
  // fchmod(2).
  virtual int Fchmod(int fd, mode_t mode);
  // fchown(2).
  virtual int Fchown(int fd, uid_t owner, gid_t group);
  // fcntl(2) with a record-lock command (F_SETLK, F_OFD_SETLK, ...).
  virtual int FcntlLock(int fd, int command, struct flock* lock);
  // The names in the directory open on dir_fd ("." and ".." left out), by
  // readdir(3) on a descriptor of its own; 0 on success, else -1 and errno.
  virtual int ReadDirectory(int dir_fd, std::vector<std::string>* names);
  // geteuid(2): the user whose rights the run has, which the link rule
  // depends on.
  virtual uid_t EffectiveUserId();

  // Standard output's calls.
  // isatty(3).
  virtual int IsTerminal(int fd);
  // ioctl(2) with TIOCGWINSZ: the terminal's size.
  virtual int TerminalSize(int fd, struct winsize* size);
  // ioctl(2) with TIOCOUTQ: the bytes the terminal has not transmitted.
  virtual int UntransmittedBytes(int fd, int* count);
  // pwritev2(2) of one buffer with RWF_NOWAIT, a write that never waits,
  // where the system has it; elsewhere -1 with errno EOPNOTSUPP.
  virtual ssize_t WriteWithoutWaiting(int fd, const void* bytes, size_t size);
  // poll(2).
  virtual int Poll(struct pollfd* fds, nfds_t count, int timeout_milliseconds);
  // signal(2) with SIG_IGN.
  virtual int IgnoreSignal(int signal_number);
  // pthread_create(3) of a thread with every signal blocked and a stack of
  // stack_bytes (or the system's least, or its own size where it will not
  // take one); 0 or the error number.
  virtual int StartThread(pthread_t* thread, size_t stack_bytes, void* (*run)(void*),
                          void* argument);
  // pthread_join(3), the thread's result dropped.
  virtual int JoinThread(pthread_t thread);
  // pthread_detach(3).
  virtual int DetachThread(pthread_t thread);
};

// The table that makes the real system calls.
PosixCalls& RealPosixCalls();

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_POSIX_CALLS_H_
