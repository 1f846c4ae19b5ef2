// WindowsReplacement: the Windows Replacement. The new content goes to a
// hidden temporary file beside the file it replaces; Finish flushes it and
// makes a second name for the old file (a hard link, or a copy where the
// file system has none), so that Commit is one move and Revert one move
// back. A move the board holds up by keeping the file open is tried again
// for a bounded time, then fails with "File in use".
#ifndef KESTREL_PLATFORM_WINDOWS_WINDOWS_REPLACEMENT_H_
#define KESTREL_PLATFORM_WINDOWS_WINDOWS_REPLACEMENT_H_

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/windows/windows_calls.h"
#include "platform/windows/windows_directory_lock.h"

namespace kestrel {

// How often, and how far apart, a move or removal that meets a sharing
// violation is tried: about two seconds in all.
inline constexpr int kSharingAttempts = 40;
inline constexpr DWORD kSharingPauseMs = 50;

class WindowsReplacement : public Replacement {
 public:
  // Takes the temporary file open on file, named temporary in the native
  // directory dir, that is to replace the entry name there; had_old_file
  // tells whether such an entry exists.
  WindowsReplacement(WindowsCalls& calls, std::shared_ptr<WindowsDirectoryLock> lock,
                     std::wstring dir, std::wstring name, std::wstring temporary, HANDLE file,
                     bool had_old_file);
  ~WindowsReplacement() override;

  Status Append(std::string_view bytes) override;
  Status Finish() override;
  Status Commit() override;
  Status Revert() override;
  Status Settle() override;

 private:
  Status WriteAll(HANDLE file, std::string_view bytes);
  // Gives the old file the hidden second name backup_.
  Status KeepOldFile();
  // Moves the old file's second name to a visible one; returns where the
  // old file is now, for the message.
  std::string KeepBackupVisible();
  // Moves from onto to, replacing it, tried again while the file is in use.
  BOOL MoveReplacing(const std::wstring& from, const std::wstring& to);
  // Deletes the entry, tried again while the file is in use.
  BOOL DeleteEntry(const std::wstring& entry);
  // Deletes the file at *path, if any, and forgets the path.
  void RemoveName(std::wstring* path);
  std::wstring Path(const std::wstring& entry) const { return dir_ + entry; }

  WindowsCalls& calls_;
  std::shared_ptr<WindowsDirectoryLock> lock_;
  const std::wstring dir_;
  const std::wstring name_;
  // Full paths, made before they are needed, so that Commit, Revert and
  // Settle need no memory unless they fail.
  const std::wstring target_;  // dir_ + name_
  std::wstring temporary_;     // the new content's path until Commit
  std::wstring backup_;        // the old file's second path, while there is one
  HANDLE file_;
  const bool had_old_file_;
  std::string buffer_;
  bool finished_ = false;
  bool committed_ = false;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_WINDOWS_WINDOWS_REPLACEMENT_H_
