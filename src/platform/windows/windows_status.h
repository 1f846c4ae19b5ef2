// Win32 errors in Kestrel's words: each error a Win32 file call can give is
// read as the POSIX errno that means the same, so an error stop on Windows
// shows the fixed text the same failure shows on POSIX ("Disk full",
// "File in use").
#ifndef KESTREL_PLATFORM_WINDOWS_WINDOWS_STATUS_H_
#define KESTREL_PLATFORM_WINDOWS_WINDOWS_STATUS_H_

#include <cstdint>

#include "platform/status.h"

namespace kestrel {

// The POSIX errno value that means the same as the Win32 error, or 0 when
// the error is not one a file call gives.
int ErrnoForWin32Error(uint32_t error);

// A failure for a Win32 error: the text of its POSIX counterpart, or
// "File system error N" for an error with none.
Status StatusFromWin32(uint32_t error);

// StatusFromWin32 of the calling thread's last error (GetLastError).
Status LastWin32Status();

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_WINDOWS_WINDOWS_STATUS_H_
