#include "platform/posix/posix_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace kestrel {

int PosixCalls::OpenAt(int dir_fd, const char* name, int flags, mode_t mode) {
  return openat(dir_fd, name, flags, mode);
}
ssize_t PosixCalls::Write(int fd, const void* bytes, size_t size) { return write(fd, bytes, size); }
ssize_t PosixCalls::Read(int fd, void* bytes, size_t size) { return read(fd, bytes, size); }
int PosixCalls::Fsync(int fd) {
#ifdef F_FULLFSYNC
  // On macOS fsync() only hands the data to the drive; F_FULLFSYNC has the
  // drive write it down, which is what fsync() promises elsewhere.
  if (fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return fsync(fd);
}
int PosixCalls::Close(int fd) { return close(fd); }
int PosixCalls::Fstat(int fd, struct stat* info) { return fstat(fd, info); }
int PosixCalls::FstatAt(int dir_fd, const char* name, struct stat* info, int flags) {
  return fstatat(dir_fd, name, info, flags);
}
ssize_t PosixCalls::ReadLinkAt(int dir_fd, const char* name, char* buffer, size_t size) {
  return readlinkat(dir_fd, name, buffer, size);
}
int PosixCalls::RenameAt(int from_dir, const char* from, int to_dir, const char* to) {
  return renameat(from_dir, from, to_dir, to);
}
int PosixCalls::LinkAt(int from_dir, const char* from, int to_dir, const char* to) {
  return linkat(from_dir, from, to_dir, to, 0);
}
int PosixCalls::UnlinkAt(int dir_fd, const char* name) { return unlinkat(dir_fd, name, 0); }
int PosixCalls::Fchmod(int fd, mode_t mode) { return fchmod(fd, mode); }
int PosixCalls::Fchown(int fd, uid_t owner, gid_t group) { return fchown(fd, owner, group); }
int PosixCalls::FcntlLock(int fd, int command, struct flock* lock) {
  return fcntl(fd, command, lock);
}

int PosixCalls::ReadDirectory(int dir_fd, std::vector<std::string>* names) {
  // fdopendir takes the descriptor it is given, so it gets a copy of its own.
  const int own = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return -1;
  DIR* stream = fdopendir(own);
  if (stream == nullptr) {
    const int error = errno;
    close(own);
    errno = error;
    return -1;
  }
  names->clear();
  errno = 0;
  try {
    while (const dirent* entry = readdir(stream)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(std::move(name));
      errno = 0;
    }
  } catch (...) {  // memory ran out: the directory is closed all the same
    closedir(stream);
    throw;
  }
  const int error = errno;
  closedir(stream);
  errno = error;
  return error == 0 ? 0 : -1;
}

uid_t PosixCalls::EffectiveUserId() { return geteuid(); }
int PosixCalls::FaccessAt(int dir_fd, const char* name, int mode, int flags) {
  return faccessat(dir_fd, name, mode, flags);
}

int PosixCalls::Poll(struct pollfd* fds, nfds_t count, int timeout_ms) {
  return poll(fds, count, timeout_ms);
}
int PosixCalls::IsTerminal(int fd) { return isatty(fd); }
int PosixCalls::GetTerminalMode(int fd, struct termios* mode) { return tcgetattr(fd, mode); }
int PosixCalls::SetTerminalMode(int fd, int when, const struct termios* mode) {
  return tcsetattr(fd, when, mode);
}
int PosixCalls::FlushTerminal(int fd, int queue) { return tcflush(fd, queue); }
int PosixCalls::SignalAction(int signal_number, const struct sigaction* action,
                             struct sigaction* previous) {
  return sigaction(signal_number, action, previous);
}
int PosixCalls::ProcessSignalMask(int how, const sigset_t* set, sigset_t* previous) {
  return sigprocmask(how, set, previous);
}
int PosixCalls::ThreadSignalMask(int how, const sigset_t* set, sigset_t* previous) {
  const int error = pthread_sigmask(how, set, previous);
  if (error == 0) return 0;
  errno = error;
  return -1;
}
int PosixCalls::SignalSelf(int signal_number) { return kill(getpid(), signal_number); }
int PosixCalls::Sleep(const struct timespec* duration) { return nanosleep(duration, nullptr); }

pid_t PosixCalls::ProcessId() { return getpid(); }
int PosixCalls::SignalProcess(pid_t process, int signal_number) {
  return kill(process, signal_number);
}
int PosixCalls::HostName(char* name, size_t size) { return gethostname(name, size); }

int PosixCalls::PopulateForWriting(void* start, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  return madvise(start, bytes, MADV_POPULATE_WRITE);
#else
  static_cast<void>(start);
  static_cast<void>(bytes);
  errno = EINVAL;
  return -1;
#endif
}

PosixCalls& RealPosixCalls() {
  static PosixCalls calls;
  return calls;
}

// Standard output's calls.
int PosixCalls::TerminalSize(int fd, struct winsize* size) { return ioctl(fd, TIOCGWINSZ, size); }
int PosixCalls::UntransmittedBytes(int fd, int* count) { return ioctl(fd, TIOCOUTQ, count); }
ssize_t PosixCalls::WriteWithoutWaiting(int fd, const void* bytes, size_t size) {
#if defined(__linux__) && defined(RWF_NOWAIT)
  struct iovec part = {const_cast<void*>(bytes), size};
  return pwritev2(fd, &part, 1, -1, RWF_NOWAIT);
#else
  static_cast<void>(fd);
  static_cast<void>(bytes);
  static_cast<void>(size);
  errno = EOPNOTSUPP;
  return -1;
#endif
}
int PosixCalls::IgnoreSignal(int signal_number) {
  return signal(signal_number, SIG_IGN) == SIG_ERR ? -1 : 0;
}
int PosixCalls::StartThread(pthread_t* thread, size_t stack_bytes, void* (*run)(void*),
                            void* argument) {
  pthread_attr_t attributes;
  const int made = pthread_attr_init(&attributes);
  if (made != 0) return made;
#ifdef PTHREAD_STACK_MIN
  stack_bytes = std::max(stack_bytes, static_cast<size_t>(PTHREAD_STACK_MIN));
#endif
  // A system that will not take the size gives its own.
  pthread_attr_setstacksize(&attributes, stack_bytes);
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const int started = pthread_create(thread, &attributes, run, argument);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}
int PosixCalls::JoinThread(pthread_t thread) { return pthread_join(thread, nullptr); }
int PosixCalls::DetachThread(pthread_t thread) { return pthread_detach(thread); }

}  // namespace kestrel
