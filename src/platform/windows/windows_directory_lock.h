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
// bulletin as leftovers.h says, on the Win32 calls: directories and links
// of such names are left alone, every regular file is the user's, and a
// step that fails leaves its entry for the next run.
#ifndef KESTREL_PLATFORM_WINDOWS_WINDOWS_DIRECTORY_LOCK_H_
#define KESTREL_PLATFORM_WINDOWS_WINDOWS_DIRECTORY_LOCK_H_

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/hidden_names.h"
#include "platform/leftovers.h"
#include "platform/lock_wait.h"
#include "platform/status.h"
#include "platform/windows/windows_calls.h"

namespace kestrel {

// The volume serial number and file index of the file or directory at
// path, as text; "" when they cannot be read.
std::wstring WindowsFileKey(WindowsCalls& calls, const std::wstring& path);

class WindowsDirectoryLock final : private Leftovers<std::wstring> {
 public:
  // The native directory dir ("" for the current one, else ending in a
  // separator) for this process's replacements.
  WindowsDirectoryLock(WindowsCalls& calls, std::wstring dir)
      : calls_(calls), dir_(std::move(dir)) {}
  // Closes the lock files; they stay.
  ~WindowsDirectoryLock();
  WindowsDirectoryLock(const WindowsDirectoryLock&) = delete;
  WindowsDirectoryLock& operator=(const WindowsDirectoryLock&) = delete;

  // Takes the lock of the pair of the file name here, waiting for another
  // process that holds it as WaitForLock does (lock_wait.h). A lock held
  // already (the same base without regard to case) is kept.
  Status LockPairOf(const std::wstring& name, const LockWait& wait);

  // Deals with every hidden name of the file name in the directory, as
  // leftovers.h says; notices (may be null) hear of the old files kept.
  // REQUIRES: this process has no live replacement of that name.
  void RemoveLeftovers(const std::wstring& name, ReplacementNotices* notices) {
    RemoveLeftoversOf(name, notices);  // no step here fails
  }

 private:
  // The primitives of the clean-up (leftovers.h).
  Status List(std::vector<std::wstring>* entries) override;
  HiddenKind KindOf(const std::wstring& name, const std::wstring& entry) override {
    return HiddenKindOfIgnoringCase(name, entry);
  }
  Status LookAt(const std::wstring&, bool* ours) override {
    *ours = true;  // List gives regular files alone
    return Status::OK();
  }
  bool SameAsVisible(const std::wstring& name, const std::wstring& entry) override;
  VisibleFile Visible(const std::wstring& name) override;
  Status Remove(const std::wstring& entry) override;
  std::wstring KeepVisible(const std::wstring& name, const std::wstring& entry) override;
  std::string Shown(const std::wstring& entry) override;

  WindowsCalls& calls_;
  const std::wstring dir_;
  std::map<std::wstring, HANDLE> locks_;  // by base in capitals
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_WINDOWS_WINDOWS_DIRECTORY_LOCK_H_
