/*
 * One run at a time gets the pair by a write lock on a hidden file, or by creating a second file
 * where the file system offers no such lock. PairLock::Take opens the lock file, looks for its
 * device and inode among the locks this process holds, and shares a match; otherwise WaitForLock
 * repeats single tries. A try that finds the lock busy returns OK with kBusy, so an error status
 * means giving up. The destructor removes only the second file, since closing the descriptor ends
 * a record lock.
 */
#include "platform/posix/posix_pair_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/lock_wait.h"
#include "platform/monotonic_clock.h"

namespace kestrel {
namespace {

// The most of an exclusive-create lock file that is read.
constexpr size_t kHeldTextLimit = 512;

// The system's clock, and a pause that a signal cuts short.
class PosixWaitTime : public WaitTime {
 public:
  explicit PosixWaitTime(PosixCalls& calls) : calls_(calls) {}
  int64_t NowNs() override { return MonotonicNs(); }
  void Pause() override {
    // The pause goes wholly into the nanoseconds, which must stay below 1'000'000'000, so
    // kLockRetryMilliseconds must stay below 1000.
    struct timespec pause = {0, kLockRetryMilliseconds * 1'000'000L};
    calls_.Sleep(&pause);
  }

 private:
  PosixCalls& calls_;
};

// The locks this process holds, so that a second bulletin of the pair
// shares the lock instead of waiting for itself.
std::vector<std::weak_ptr<PairLock>>& HeldLocks() {
  // Weak pointers, so the list keeps no lock alive; Take drops the ended ones as it searches. The
  // list has no mutex of its own, so calls of Take must not overlap.
  static std::vector<std::weak_ptr<PairLock>> held;
  return held;
}

// Errors of a record lock that mean the file system has none to give.
bool CannotLock(int error) {
  // TryRecordLock sorts out the busy errors before it asks here; an error that is in neither
  // group, such as EIO, fails the run.
  if (error == ENOTSUP) return true;  // the same as EOPNOTSUPP on some systems
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

// This host's name, "" when it cannot be read.
std::string HostName(PosixCalls& calls) {
  char name[256] = {};
  // The last byte is never offered, so a name cut to fit still ends in a zero.
  if (calls.HostName(name, sizeof name - 1) != 0) return "";
  return name;
}

// True when the text of an exclusive-create lock file names a process of
// this host that no longer runs.
bool NamesAGoneProcess(PosixCalls& calls, const std::string& text) {
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) return false;
  // "1234 alpha\n" gives process 1234 and host "alpha". Text without leading digits gives 0, which
  // is refused below, as are negative numbers: they would address process groups.
  const long pid = std::strtol(text.substr(0, blank).c_str(), nullptr, 10);
  std::string host = text.substr(blank + 1);
  while (!host.empty() && (host.back() == '\n' || host.back() == '\r')) host.pop_back();
  if (pid <= 0 || host != HostName(calls)) return false;
  // Signal 0 delivers nothing and only checks that the process exists. EPERM means it runs under
  // another user, so ESRCH alone counts as gone.
  return calls.SignalProcess(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string HeldFileNameFor(const std::string& base) { return "." + base + ".kestrel-lock-held"; }

Status PairLock::NotOurs(const std::string& entry) const {
  return Status::Error(JoinPath(dir_path_, entry) + " is not a lock file of this user");
}

Status PairLock::OpenLockFile() {
  // What the name leads to is checked only after the open, so the open itself must not follow a
  // symbolic link, hang on a FIFO or take a terminal as the controlling one.
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (;;) {
    bool made = true;
    int fd = RetryInterrupted([&] {
      return calls_.OpenAt(dir_.get(), lock_name_.c_str(), flags | O_CREAT | O_EXCL, mode_);
    });
    if (fd < 0 && errno == EEXIST) {
      made = false;
      fd =
          RetryInterrupted([&] { return calls_.OpenAt(dir_.get(), lock_name_.c_str(), flags, 0); });
      if (fd < 0 && errno == ENOENT) continue;  // removed in between: made anew
    }
    if (fd < 0) {
      // Saved because FstatAt below may change errno. The look at the name gives a link, a
      // directory or another user's file the clearer NotOurs message instead of the bare error.
      const int error = errno;
      struct stat info;
      if (error != EINTR &&
          RetryInterrupted([&] {
            return calls_.FstatAt(dir_.get(), lock_name_.c_str(), &info, AT_SYMLINK_NOFOLLOW);
          }) == 0 &&
          (!S_ISREG(info.st_mode) || info.st_uid != calls_.EffectiveUserId())) {
        return NotOurs(lock_name_);
      }
      return Status::FromErrno(error);
    }
    fd_ = Descriptor(&calls_, fd);
    struct stat info;
    if (RetryInterrupted([&] { return calls_.Fstat(fd, &info); }) != 0)
      return Status::FromErrno(errno);
    // Checked on the open descriptor and not on the name, which could lead to another file by now.
    if (!S_ISREG(info.st_mode) || info.st_uid != calls_.EffectiveUserId()) {
      fd_.Close();
      return NotOurs(lock_name_);
    }
    // The mode exactly, whatever the umask took away from it.
    if (made && RetryInterrupted([&] { return calls_.Fchmod(fd, mode_); }) != 0)
      return Status::FromErrno(errno);
    // Take finds a lock already held by this identity, and TryRecordLock compares the name with
    // it.
    device_ = info.st_dev;
    inode_ = info.st_ino;
    return Status::OK();
  }
}

Status PairLock::TryRecordLock(Outcome* outcome) {
  *outcome = Outcome::kBusy;
  // Take opens the file before the first try; it is closed here only after a try found the name
  // leading elsewhere, and the new open records the new identity.
  if (!fd_.valid()) {
    Status status = OpenLockFile();
    if (!status.ok()) return status;
  }
  struct flock request;
  // Start and length 0 cover the whole file however long it grows, and F_OFD_SETLK demands that
  // l_pid be 0.
  std::memset(&request, 0, sizeof request);
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  const int command = F_OFD_SETLK;
#else
  const int command = F_SETLK;
#endif
  if (calls_.FcntlLock(fd_.get(), command, &request) != 0) {
    const int error = errno;
    // Neither command waits: a lock held elsewhere fails at once with EAGAIN or EACCES, and
    // WaitForLock does the waiting within its limit.
    if (error == EAGAIN || error == EACCES || error == EINTR) return Status::OK();
    if (CannotLock(error)) {
      *outcome = Outcome::kNoLocks;
      return Status::OK();
    }
    return Status::FromErrno(error);
  }
  // The name must still lead to the locked file: one removed or replaced
  // meanwhile locks nothing that another run would look at.
  struct stat named;
  const int found = RetryInterrupted(
      [&] { return calls_.FstatAt(dir_.get(), lock_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW); });
  if (found != 0 && errno != ENOENT) return Status::FromErrno(errno);
  if (found != 0 || named.st_dev != device_ || named.st_ino != inode_) {
    fd_.Close();  // locks a file no other run finds: taken again on the next try
    return Status::OK();
  }
  *outcome = Outcome::kTaken;
  return Status::OK();
}

Status PairLock::TryHeldFile(Outcome* outcome) {
  *outcome = Outcome::kBusy;
  Descriptor held(&calls_, RetryInterrupted([&] {
    return calls_.OpenAt(dir_.get(), held_name_.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode_);
  }));
  if (held.valid()) {
    // The form NamesAGoneProcess reads, such as "1234 alpha\n".
    const std::string text = std::to_string(calls_.ProcessId()) + " " + HostName(calls_) + "\n";
    struct stat info;
    Status status;
    if (RetryInterrupted([&] { return calls_.Write(held.get(), text.data(), text.size()); }) !=
            static_cast<ssize_t>(text.size()) ||
        RetryInterrupted([&] { return calls_.Fstat(held.get(), &info); }) != 0) {
      status = Status::FromErrno(errno);
    }
    Status closed = held.Close();
    if (status.ok()) status = closed;
    if (!status.ok()) {
      // Left in place, the file would make other runs wait for a lock that nobody holds.
      RetryInterrupted([&] { return calls_.UnlinkAt(dir_.get(), held_name_.c_str()); });
      return status;
    }
    held_device_ = info.st_dev;
    held_inode_ = info.st_ino;
    *outcome = Outcome::kTaken;
    return Status::OK();
  }
  if (errno != EEXIST) return Status::FromErrno(errno);
  // Another run's, or one a killed run left.
  struct stat info;
  if (RetryInterrupted([&] {
        return calls_.FstatAt(dir_.get(), held_name_.c_str(), &info, AT_SYMLINK_NOFOLLOW);
      }) != 0) {
    return errno == ENOENT ? Status::OK() : Status::FromErrno(errno);
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != calls_.EffectiveUserId()) return NotOurs(held_name_);
  std::string text;
  Descriptor other(&calls_, RetryInterrupted([&] {
    return calls_.OpenAt(dir_.get(), held_name_.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  }));
  // A file that cannot be opened or read leaves the text empty, which names no process, so its age
  // alone decides.
  if (other.valid()) {
    char buffer[kHeldTextLimit];
    const ssize_t got =
        RetryInterrupted([&] { return calls_.Read(other.get(), buffer, sizeof buffer); });
    if (got > 0) text.assign(buffer, static_cast<size_t>(got));
    other.Close();
  }
  // With the limit at 900 s, a file last written 901 s ago is old and one of 900 s is not.
  const bool old = time(nullptr) - info.st_mtime > kStaleHeldSeconds;
  if (old || NamesAGoneProcess(calls_, text)) {
    // Removing the file does not take the lock: the outcome stays kBusy and the next try must
    // create the file itself. ENOENT means somebody else removed it first.
    if (RetryInterrupted([&] { return calls_.UnlinkAt(dir_.get(), held_name_.c_str()); }) != 0 &&
        errno != ENOENT) {
      return Status::FromErrno(errno);
    }
  }
  return Status::OK();
}

Status PairLock::Take(PosixCalls& calls, int dir_fd, const std::string& dir_path,
                      const std::string& base, mode_t mode, const LockWait& wait,
                      std::shared_ptr<PairLock>* lock) {
  auto& held = HeldLocks();
  auto find_held = [&](dev_t device, ino_t inode) -> std::shared_ptr<PairLock> {
    for (size_t i = 0; i < held.size();) {
      std::shared_ptr<PairLock> alive = held[i].lock();
      if (!alive) {
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if (alive->device_ == device && alive->inode_ == inode) return alive;
      ++i;
    }
    return nullptr;
  };
  // A descriptor of its own: a lock shared by another directory's
  // replacements may outlive the one it was taken for.
  Descriptor dir(&calls, RetryInterrupted([&] {
    return calls.OpenAt(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  }));
  if (!dir.valid()) return Status::FromErrno(errno);
  std::shared_ptr<PairLock> made(new PairLock(calls, std::move(dir)));
  made->dir_path_ = dir_path;
  made->lock_name_ = LockFileNameFor(base);
  made->held_name_ = HeldFileNameFor(base);
  made->mode_ = mode;
  // Opened before the search, which needs the file's identity; comparing files finds the same lock
  // by whatever path the directory was reached.
  Status status = made->OpenLockFile();
  if (!status.ok()) return status;
  if (std::shared_ptr<PairLock> same = find_held(made->device_, made->inode_)) {
    // Moved out because made ends on return and would close the descriptor. Sharing has to come
    // before the wait: an F_OFD_SETLK lock conflicts even with another open of the same process.
    same->also_open_.push_back(std::move(made->fd_));
    *lock = std::move(same);
    return Status::OK();
  }

  PosixWaitTime system_time(calls);
  status = WaitForLock(wait, system_time, [&](LockTry* found) {
    Outcome outcome = Outcome::kBusy;
    // Once the file system has shown it has no record locks, later tries go straight to the
    // exclusive creation; the try that learns this goes on to it without a pause.
    Status tried =
        made->held_by_creation_ ? made->TryHeldFile(&outcome) : made->TryRecordLock(&outcome);
    if (tried.ok() && outcome == Outcome::kNoLocks) {
      made->held_by_creation_ = true;
      tried = made->TryHeldFile(&outcome);
    }
    *found = outcome == Outcome::kTaken ? LockTry::kTaken : LockTry::kBusy;
    return tried;
  });
  if (!status.ok()) return status;
  // Set only after success, so a Take that gave up leaves the destructor nothing to remove.
  made->locked_ = true;
  held.push_back(made);
  *lock = std::move(made);
  return Status::OK();
}

PairLock::~PairLock() {
  if (!locked_ || !held_by_creation_) return;  // closing the file ends a record lock
  struct stat info;
  // Another run may have judged the file stale and made its own under the same name; removing that
  // one would end the other run's lock.
  if (RetryInterrupted([&] {
        return calls_.FstatAt(dir_.get(), held_name_.c_str(), &info, AT_SYMLINK_NOFOLLOW);
      }) == 0 &&
      info.st_dev == held_device_ && info.st_ino == held_inode_) {
    RetryInterrupted([&] { return calls_.UnlinkAt(dir_.get(), held_name_.c_str()); });
  }
}

}  // namespace kestrel
