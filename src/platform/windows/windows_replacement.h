// WindowsReplacement: the Windows Replacement, a ReplacementCore on Win32
// steps. The new content goes to a hidden temporary file beside the file
// it replaces; the old file's second name is a hard link, or a copy where
// the file system has none. A move onto the target or a removal that the
// board holds up by keeping the file open is tried again for a bounded
// time, then fails with "File in use"; the old file's second name, still
// held open at Settle, stays for the next run's clean-up.
#ifndef KESTREL_PLATFORM_WINDOWS_WINDOWS_REPLACEMENT_H_
#define KESTREL_PLATFORM_WINDOWS_WINDOWS_REPLACEMENT_H_

#include <windows.h>

#include <memory>
#include <string>

#include "platform/replacement_core.h"
#include "platform/windows/windows_calls.h"
#include "platform/windows/windows_directory_lock.h"

namespace kestrel {

// How often, and how far apart, a move or removal that meets a sharing
// violation is tried: about two seconds in all.
inline constexpr int kSharingAttempts = 40;
inline constexpr DWORD kSharingPauseMs = 50;

class WindowsReplacement : public ReplacementCore {
 public:
  // Takes the temporary file open on file, named temporary in the native
  // directory dir, that is to replace the entry name there; had_old_file
  // tells whether such an entry exists.
  WindowsReplacement(WindowsCalls& calls, std::shared_ptr<WindowsDirectoryLock> lock,
                     std::wstring dir, std::wstring name, std::wstring temporary, HANDLE file,
                     bool had_old_file);
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_WINDOWS_WINDOWS_REPLACEMENT_H_
