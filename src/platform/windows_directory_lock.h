// WindowsDirectoryLock: a directory in which this process alone replaces
// bulletins. The lock is a named mutex keyed by the directory's volume and
// file index, so it leaves no file behind and ends with the process however
// it ends. Holding it, a run removes what killed runs left there: Kestrel's
// own temporary files and old-file copies, named "." + bulletin +
// ".kestrel-" + eight letters or digits, and never a copy kept on purpose
// (bulletin + ".kestrel-kept").
#ifndef KESTREL_PLATFORM_WINDOWS_DIRECTORY_LOCK_H_
#define KESTREL_PLATFORM_WINDOWS_DIRECTORY_LOCK_H_

#include <windows.h>

#include <memory>
#include <string>

#include "platform/status.h"
#include "platform/windows_calls.h"

namespace kestrel {

// A fresh hidden name for a temporary file or an old file's copy beside
// the file name.
std::wstring WindowsHiddenNameFor(const std::wstring& name);

// True when entry is a name WindowsHiddenNameFor(name) may give, letters
// compared without regard to case as the file system does.
bool IsWindowsHiddenNameFor(const std::wstring& name, const std::wstring& entry);

class WindowsDirectoryLock {
 public:
  // Locks the native directory dir ("" for the current one, else ending in
  // a separator) for this process, waiting up to wait_ms for another
  // process that holds it; a break or a termination ends the wait with
  // "Interrupted". A directory whose identity cannot be read is used
  // unlocked.
  static Status Lock(WindowsCalls& calls, const std::wstring& dir, int wait_ms,
                     std::unique_ptr<WindowsDirectoryLock>* locked);

  ~WindowsDirectoryLock();
  WindowsDirectoryLock(const WindowsDirectoryLock&) = delete;
  WindowsDirectoryLock& operator=(const WindowsDirectoryLock&) = delete;

  // The key that tells this directory from every other one.
  const std::wstring& key() const { return key_; }

  // Removes every hidden name of the file name in the directory.
  // REQUIRES: this process has no live replacement of that name.
  void RemoveLeftovers(const std::wstring& name);

 private:
  WindowsDirectoryLock(WindowsCalls& calls, std::wstring dir, std::wstring key, HANDLE mutex)
      : calls_(calls), dir_(std::move(dir)), key_(std::move(key)), mutex_(mutex) {}

  WindowsCalls& calls_;
  std::wstring dir_;
  std::wstring key_;
  HANDLE mutex_;  // null when unlocked
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_WINDOWS_DIRECTORY_LOCK_H_
