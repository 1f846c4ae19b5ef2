// LockedDirectory: a directory in which this process replaces bulletins,
// holding the pair lock (posix_pair_lock.h) of each pair it replaces there.
// Holding it, a run deals with what killed runs left beside a bulletin:
//  - temporary files, "." + name + ".kestrel-new-" + eight letters or
//    digits, are removed;
//  - the old file's second names, "." + name + ".kestrel-old-" + eight, are
//    removed when the visible file is the same file or has the same bytes;
//    otherwise such a name holds the only copy of an old bulletin, which is
//    kept under the visible name KeptNameFor(name) (hidden_names.h) and told
//    as a note;
//  - names of the older style, "." + name + ".kestrel-" + eight, are kept
//    the same way when the visible file is missing, else removed.
// An entry of such a name that is not a regular file of the running user is
// left alone, and a copy kept on purpose (name + ".kestrel-kept") is never
// touched.
#ifndef KESTREL_PLATFORM_POSIX_POSIX_LOCKED_DIRECTORY_H_
#define KESTREL_PLATFORM_POSIX_POSIX_LOCKED_DIRECTORY_H_

#include <sys/types.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/hidden_names.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_descriptor.h"
#include "platform/posix/posix_pair_lock.h"
#include "platform/status.h"

namespace kestrel {

class LockedDirectory {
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
  // this process uses, as the header says; notices (may be null) hear of
  // the old files kept. REQUIRES: the pair lock of name is held.
  Status RemoveLeftovers(const std::string& name, ReplacementNotices* notices);
  // Marks a hidden name as used by a live file of this process, or no more.
  void Claim(const std::string& entry) { claimed_.insert(entry); }
  void Release(const std::string& entry) { claimed_.erase(entry); }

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

  // True when the hidden entry holds what the visible file name holds: the
  // same file, or the same bytes.
  bool SameAsVisible(const std::string& name, const std::string& entry, const struct stat& hidden);
  // Gives the hidden entry a visible kept name; "" when it could not.
  std::string KeepVisible(const std::string& name, const std::string& entry);

  PosixCalls& calls_;
  Descriptor dir_;
  std::string path_;
  dev_t device_;
  ino_t inode_;
  std::map<std::string, std::shared_ptr<PairLock>> locks_;  // by lock base
  std::set<std::string> claimed_;
  bool renamed_ = false;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_POSIX_LOCKED_DIRECTORY_H_
