// PairLock: the lock that lets one run at a time replace a pair of
// bulletins, so that only those who may write the pair can take it.
//
// The lock is a write lock (fcntl(2): on the open file description where
// the system offers F_OFD_SETLK, else a classic record lock) on the hidden
// file "." + base + ".kestrel-lock" in the bulletins' directory, base being
// the bulletin's name up to its last period (lock_names.h: TOPTEN.BBS and
// TOPTEN.ANS share .TOPTEN.kestrel-lock). The run makes the file with O_NOFOLLOW, mode 0600
// (0660 when the pair is group-writable), and keeps it afterwards, as dpkg
// keeps its lock file. It is used only when it is a regular file of the
// running user, and once locked its name must still lead to the locked
// file, else the lock is taken again. The lock ends with the process
// however it ends. With classic record locks, closing any descriptor of
// the file would end the lock, so the process never opens it twice.
//
// Where the file system has no record locks at all (ENOLCK, EOPNOTSUPP,
// ENOSYS, EINVAL, ...), the lock is the exclusive creation of "." + base +
// ".kestrel-lock-held", which holds the holder's process id and host name
// and is removed when the lock ends. Such a file is stale, and removed,
// when it names this host and a process that is gone, or when it is older
// than kStaleHeldSeconds: a run holds the lock for seconds at most.
#ifndef KESTREL_PLATFORM_POSIX_POSIX_PAIR_LOCK_H_
#define KESTREL_PLATFORM_POSIX_POSIX_PAIR_LOCK_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/lock_names.h"
#include "platform/lock_wait.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_descriptor.h"
#include "platform/status.h"

namespace kestrel {

// The age after which an exclusive-create lock file counts as left by a
// run that is gone, whatever process it names.
inline constexpr int kStaleHeldSeconds = 15 * 60;

// The exclusive-create lock file's name: "." + base + ".kestrel-lock-held".
std::string HeldFileNameFor(const std::string& base);

class PairLock {
 public:
  // Takes the lock of base in the directory open on dir_fd (dir_path its
  // native path, for messages), making the lock file with mode when it is
  // missing. Waits while another process holds it as WaitForLock does
  // (lock_wait.h). A lock this process holds already is shared.
  static Status Take(PosixCalls& calls, int dir_fd, const std::string& dir_path,
                     const std::string& base, mode_t mode, const LockWait& wait,
                     std::shared_ptr<PairLock>* lock);

  // Ends the lock: the lock file is closed (and kept); an exclusive-create
  // lock file is removed, when its name still leads to it.
  ~PairLock();
  PairLock(const PairLock&) = delete;
  PairLock& operator=(const PairLock&) = delete;

  // True when the file system gave no record locks and the lock is the
  // exclusive-create file.
  bool held_by_creation() const { return held_by_creation_; }

 private:
  PairLock(PosixCalls& calls, Descriptor dir) : calls_(calls), dir_(std::move(dir)) {}

  enum class Outcome { kTaken, kBusy, kNoLocks };
  // One try of the record lock on the lock file.
  Status TryRecordLock(Outcome* outcome);
  // One try of the exclusive-create lock file.
  Status TryHeldFile(Outcome* outcome);
  // Opens the lock file, making it when it is missing.
  Status OpenLockFile();
  // The error of a name that is not a regular file of the running user.
  Status NotOurs(const std::string& entry) const;

  PosixCalls& calls_;
  Descriptor dir_;
  std::string dir_path_;
  std::string lock_name_;
  std::string held_name_;
  mode_t mode_ = 0600;
  Descriptor fd_;     // the lock file, while it is open
  dev_t device_ = 0;  // the lock file's identity
  ino_t inode_ = 0;
  dev_t held_device_ = 0;  // the exclusive-create file's, once made
  ino_t held_inode_ = 0;
  bool locked_ = false;
  bool held_by_creation_ = false;
  // Other descriptors of the lock file, kept open while the lock lives
  // (closing one would end a classic record lock).
  std::vector<Descriptor> also_open_;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_POSIX_PAIR_LOCK_H_
