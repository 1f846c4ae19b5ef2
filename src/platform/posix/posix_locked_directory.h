// LockedDirectory: a directory in which this process replaces bulletins,
// holding the pair lock (posix_pair_lock.h) of each pair it replaces there.
// Holding it, a run deals with what killed runs left beside a bulletin as
// leftovers.h says, on the POSIX calls: an entry is the running user's
// when it is a regular file that user owns, and a directory that may be
// written but not listed (EACCES) has nothing to find.
#ifndef KESTREL_PLATFORM_POSIX_POSIX_LOCKED_DIRECTORY_H_
#define KESTREL_PLATFORM_POSIX_POSIX_LOCKED_DIRECTORY_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/hidden_names.h"
#include "platform/leftovers.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_descriptor.h"
#include "platform/posix/posix_pair_lock.h"
#include "platform/status.h"

namespace kestrel {

class LockedDirectory final : private Leftovers<std::string> {
 public:
  // The directory open on dir (path its native path, for messages) for
  // this process's replacements; a directory this process has open for
  // them already is shared.
  static Status Open(PosixCalls& calls, Descriptor dir, const std::string& path,
                     std::shared_ptr<LockedDirectory>* locked);

  ~LockedDirectory() = default;
  LockedDirectory(const LockedDirectory&) = delete;
  LockedDirectory& operator=(const LockedDirectory&) = delete;

  int fd() const { return dir_.get(); }
  // The directory's native path, for messages.
  const std::string& path() const { return path_; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

  // Takes the pair lock of the file name here (see PairLock::Take), held
  // until the directory is closed; a lock held already for the same base,
  // without regard to ASCII letter case, is kept.
  Status LockPairOf(const std::string& name, mode_t mode, const LockWait& wait);

  // Deals with every hidden name of the file name that no live file of
  // this process uses, as leftovers.h says; notices (may be null) hear of
  // the old files kept. REQUIRES: the pair lock of name is held.
  Status RemoveLeftovers(const std::string& name, ReplacementNotices* notices) {
    return RemoveLeftoversOf(name, notices);
  }
  // Marks a hidden name as used by a live file of this process, or no more.
  using Leftovers::Claim;
  using Leftovers::Release;

  // Records that an entry was renamed here, so the next Sync flushes.
  void MarkRenamed() { renamed_ = true; }
  // Flushes the directory to the disk once after renames; a file system
  // that cannot flush a directory (EINVAL) counts as flushed.
  Status Sync();

 private:
  LockedDirectory(PosixCalls& calls, Descriptor dir, std::string path, dev_t device, ino_t inode)
      : calls_(calls),
        dir_(std::move(dir)),
        path_(std::move(path)),
        device_(device),
        inode_(inode) {}

  // The primitives of the clean-up (leftovers.h).
  Status List(std::vector<std::string>* entries) override;
  HiddenKind KindOf(const std::string& name, const std::string& entry) override {
    return HiddenKindOf(name, entry);
  }
  Status LookAt(const std::string& entry, bool* ours) override;
  bool SameAsVisible(const std::string& name, const std::string& entry) override;
  VisibleFile Visible(const std::string& name) override;
  Status Remove(const std::string& entry) override;
  std::string KeepVisible(const std::string& name, const std::string& entry) override;
  std::string Shown(const std::string& entry) override;

  PosixCalls& calls_;
  Descriptor dir_;
  std::string path_;
  dev_t device_;
  ino_t inode_;
  std::map<std::string, std::shared_ptr<PairLock>> locks_;  // by lock base
  bool renamed_ = false;
  struct stat looked_at_ = {};  // the entry LookAt looked at last
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_POSIX_LOCKED_DIRECTORY_H_
