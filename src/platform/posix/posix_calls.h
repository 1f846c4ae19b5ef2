// PosixCalls: every system call the POSIX platform makes (the file
// system's for the input files and the bulletins, the keyboard's for
// standard input and the signals, the terminal's for standard output and
// its writer thread, the run's change of identity), behind
// one table, so that a test can fail any one of them with the errno it
// chooses or answer them from a file system of its own. The real table
// passes each call to the system unchanged; every member returns what the
// system call returns and sets errno as it does.
#ifndef KESTREL_PLATFORM_POSIX_POSIX_CALLS_H_
#define KESTREL_PLATFORM_POSIX_POSIX_CALLS_H_

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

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
  // faccessat(2), asking for the rights of the effective user when flags
  // holds AT_EACCESS.
  virtual int FaccessAt(int dir_fd, const char* name, int mode, int flags);

  // Standard input and the signals: the keyboard's calls.

  // poll(2).
  virtual int Poll(struct pollfd* fds, nfds_t count, int timeout_ms);
  // isatty(3): 1 when fd is a terminal, else 0 and errno.
  virtual int IsTerminal(int fd);
  // tcgetattr(3).
  virtual int GetTerminalMode(int fd, struct termios* mode);
  // tcsetattr(3).
  virtual int SetTerminalMode(int fd, int when, const struct termios* mode);
  // tcflush(3).
  virtual int FlushTerminal(int fd, int queue);
  // sigaction(2); either pointer may be null.
  virtual int SignalAction(int signal_number, const struct sigaction* action,
                           struct sigaction* previous);
  // sigprocmask(2): the signal mask of the process.
  virtual int ProcessSignalMask(int how, const sigset_t* set, sigset_t* previous);
  // pthread_sigmask(3): the signal mask of the calling thread; 0 on
  // success, else -1 and errno (not the error number it returns).
  virtual int ThreadSignalMask(int how, const sigset_t* set, sigset_t* previous);
  // kill(2) of this process: the signal sent to it and no other.
  virtual int SignalSelf(int signal_number);
  // nanosleep(2), the time left not asked for.
  virtual int Sleep(const struct timespec* duration);

  // The process and its host: the lock's calls.

  // getpid(2).
  virtual pid_t ProcessId();
  // kill(2) of the process given.
  virtual int SignalProcess(pid_t process, int signal_number);
  // gethostname(2).
  virtual int HostName(char* name, size_t size);

  // The process's identity: the calls that give up root's rights.

  // getpwuid_r(3): returns 0 or the error number, as it does.
  virtual int FindPasswdEntry(uid_t user, struct passwd* entry, char* buffer, size_t size,
                              struct passwd** found);
  // initgroups(3).
  virtual int InitGroups(const char* user, gid_t group);
  // setgroups(2) of the one group given.
  virtual int SetOnlyGroup(gid_t group);
  // setresgid(2) where the system has it, else setregid(2) of the real
  // and effective group, which sets the saved one too.
  virtual int SetGroupIds(gid_t real, gid_t effective, gid_t saved);
  // setresuid(2) where the system has it, else setreuid(2) of the real
  // and effective user, which sets the saved one too.
  virtual int SetUserIds(uid_t real, uid_t effective, uid_t saved);
  // getuid(2).
  virtual uid_t RealUserId();
  // getgid(2).
  virtual gid_t RealGroupId();
  // getegid(2).
  virtual gid_t EffectiveGroupId();
  // getresuid(2); -1 with ENOSYS where the system cannot tell the saved ID.
  virtual int GetUserIds(uid_t* real, uid_t* effective, uid_t* saved);
  // getresgid(2); -1 with ENOSYS where the system cannot tell the saved ID.
  virtual int GetGroupIds(gid_t* real, gid_t* effective, gid_t* saved);
  // setuid(2).
  virtual int SetUserId(uid_t user);
  // seteuid(2).
  virtual int SetEffectiveUserId(uid_t user);

  // The process's memory.

  // madvise(2) with MADV_POPULATE_WRITE: the pages of the range made
  // present for writing; -1 with EINVAL where the system has no such
  // advice.
  virtual int PopulateForWriting(void* start, size_t bytes);

  // Standard output's calls (with IsTerminal and Poll above).
  // ioctl(2) with TIOCGWINSZ: the terminal's size.
  virtual int TerminalSize(int fd, struct winsize* size);
  // ioctl(2) with TIOCOUTQ: the bytes the terminal has not transmitted.
  virtual int UntransmittedBytes(int fd, int* count);
  // pwritev2(2) of one buffer with RWF_NOWAIT, a write that never waits,
  // where the system has it; elsewhere -1 with errno EOPNOTSUPP.
  virtual ssize_t WriteWithoutWaiting(int fd, const void* bytes, size_t size);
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
