// WindowsDirectoryLock: a directory in which this process replaces
// bulletins, holding the lock file of each pair it replaces there, so that
// one run at a time writes a pair and only those who may write there can
// hold it. The lock file is "." + base + ".kestrel-lock" beside the pair,
// base being the bulletin's name up to its last period (TOPTEN.BBS and
// TOPTEN.ANS share .TOPTEN.kestrel-lock): a hidden file, opened for reading
// and writing with no sharing at all, so a second opener meets a sharing
// violation while the run holds it; it ends with the process however it
// ends, and the file is kept. A link or a directory of that name is
// refused.
//
// Holding the lock, a run deals with what killed runs left beside a
// bulletin, as on POSIX (see posix_locked_directory.h): temporary files
// ("." + name + ".kestrel-new-" + eight letters or digits) are removed;
// the old file's second names (".kestrel-old-") are removed when the
// visible file is the same file or has the same bytes, else kept under the
// visible name name + ".kestrel-kept" and told as a note; names of the
// older style (".kestrel-") are kept the same way when the visible file is
// missing, else removed. Directories and links of such names are left
// alone; a copy kept on purpose is never touched.
#ifndef KESTREL_PLATFORM_WINDOWS_WINDOWS_DIRECTORY_LOCK_H_
#define KESTREL_PLATFORM_WINDOWS_WINDOWS_DIRECTORY_LOCK_H_

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/hidden_names.h"
#include "platform/status.h"
#include "platform/windows/windows_calls.h"

namespace kestrel {

// The volume serial number and file index of the file or directory at
// path, as text; "" when they cannot be read.
std::wstring WindowsFileKey(WindowsCalls& calls, const std::wstring& path);

class WindowsDirectoryLock {
 public:
  // The native directory dir ("" for the current one, else ending in a
  // separator) for this process's replacements.
  WindowsDirectoryLock(WindowsCalls& calls, std::wstring dir)
      : calls_(calls), dir_(std::move(dir)) {}
  // Closes the lock files; they stay.
  ~WindowsDirectoryLock();
  WindowsDirectoryLock(const WindowsDirectoryLock&) = delete;
  WindowsDirectoryLock& operator=(const WindowsDirectoryLock&) = delete;

  // Takes the lock of the pair of the file name here, waiting up to
  // wait_ms for another process that holds it, then failing with
  // "Bulletins in use by another run for N s"; a break or a termination
  // ends the wait with EINTR. A wait that lasts kWaitNoticeMilliseconds is
  // told to notices (may be null), naming dos_path. A lock held already
  // (the same base without regard to case) is kept.
  Status LockPairOf(const std::wstring& name, int wait_ms, ReplacementNotices* notices,
                    const std::string& dos_path);

  // Deals with every hidden name of the file name in the directory, as the
  // header says; notices (may be null) hear of the old files kept.
  // REQUIRES: this process has no live replacement of that name.
  void RemoveLeftovers(const std::wstring& name, ReplacementNotices* notices);

 private:
  // True when the hidden entry holds what the visible file name holds: the
  // same file, or the same bytes.
  bool SameAsVisible(const std::wstring& name, const std::wstring& entry);

  WindowsCalls& calls_;
  const std::wstring dir_;
  std::map<std::wstring, HANDLE> locks_;  // by base in capitals
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_WINDOWS_WINDOWS_DIRECTORY_LOCK_H_
