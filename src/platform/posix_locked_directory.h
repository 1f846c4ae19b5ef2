// LockedDirectory: a directory in which this process alone replaces
// bulletins. The lock is flock(2) on the directory itself, so it leaves no
// file behind and ends with the process however it ends. Holding it, a run
// removes what killed runs left there: Kestrel's own temporary files and
// old-file copies, named "." + bulletin + ".kestrel-" + eight letters or
// digits, and never a copy kept on purpose (bulletin + ".kestrel-kept").
#ifndef KESTREL_PLATFORM_POSIX_LOCKED_DIRECTORY_H_
#define KESTREL_PLATFORM_POSIX_LOCKED_DIRECTORY_H_

#include <sys/types.h>

#include <memory>
#include <set>
#include <string>

#include "platform/posix_calls.h"
#include "platform/posix_descriptor.h"
#include "platform/status.h"

namespace kestrel {

// A fresh hidden name for a temporary file or an old file's copy beside
// the file name.
std::string HiddenNameFor(const std::string& name);

// True when entry is a hidden name HiddenNameFor(name) may give.
bool IsHiddenNameFor(const std::string& name, const std::string& entry);

// The visible name under which the old file name is kept: the first of
// name.kestrel-kept, name.kestrel-kept-2, ... for which taken is false.
template <typename Taken>
std::string KeptNameFor(const std::string& name, Taken taken) {
  std::string kept = name + ".kestrel-kept";
  for (int n = 2; taken(kept) && n < 1000; ++n) kept = name + ".kestrel-kept-" + std::to_string(n);
  return kept;
}

class LockedDirectory {
 public:
  // Locks the directory open on dir for this process, waiting up to
  // wait_ms for another process that holds it; a break or a termination
  // ends the wait with "Interrupted". A directory already locked by this
  // process is shared. A file system that cannot lock is used unlocked.
  static Status Lock(PosixCalls& calls, Descriptor dir, const std::string& path, int wait_ms,
                     std::shared_ptr<LockedDirectory>* locked);

  ~LockedDirectory() = default;
  LockedDirectory(const LockedDirectory&) = delete;
  LockedDirectory& operator=(const LockedDirectory&) = delete;

  int fd() const { return dir_.get(); }
  // The directory's native path, for messages.
  const std::string& path() const { return path_; }

  // Removes every hidden name of the file name that no live file of this
  // process uses.
  Status RemoveLeftovers(const std::string& name);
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

  PosixCalls& calls_;
  Descriptor dir_;
  std::string path_;
  dev_t device_;
  ino_t inode_;
  std::set<std::string> claimed_;
  bool renamed_ = false;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_LOCKED_DIRECTORY_H_
