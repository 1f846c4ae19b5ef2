// The OS this build is for as the OS-neutral tests see it: its table of
// file calls, its file system over that table, and its fault table for the
// typed tests that fail each call in turn. The posix/ folder's header of
// the same name declares the same names for POSIX; CMake puts this build's
// folder on the tests' include path, so a test includes "this_os.h" and
// names no OS.
#ifndef KESTREL_TESTING_WINDOWS_THIS_OS_H_
#define KESTREL_TESTING_WINDOWS_THIS_OS_H_

#include <windows.h>

#include <memory>

#include "platform/file_system.h"
#include "platform/windows/windows_calls.h"
#include "platform/windows/windows_platform.h"
#include "testing/windows/faulty_windows_calls.h"

namespace kestrel {

// The table of calls this OS's file system makes.
using OsCalls = WindowsCalls;

// The table that makes the real calls.
inline OsCalls& RealOsCalls() { return RealWindowsCalls(); }

// This OS's file system of the current directory and drive, over calls,
// waiting up to lock_wait_milliseconds for another run writing the same
// bulletins. REQUIRES: calls outlives it.
inline std::unique_ptr<FileSystem> NewOsFileSystem(OsCalls* calls, int lock_wait_milliseconds) {
  return NewWindowsFileSystem(WindowsFileSystemOptions{calls, lock_wait_milliseconds});
}

// The Win32 file calls, for the typed tests that fail them in turn.
struct WindowsFaultTable {
  // The table that fails the calls a test chooses.
  using Calls = FaultyWindowsCalls;
  using Error = DWORD;
  // An error that fails a call for good.
  static constexpr Error kFailure = ERROR_WRITE_FAULT;
  // Another error a call may fail with, and whether the call is then made
  // again as if nothing had happened (no Win32 error is, for every call).
  static constexpr Error kOtherFailure = ERROR_DISK_FULL;
  static constexpr bool kOtherFailureIsRetried = false;
  // Makes calls behave as on a file system without hard links.
  static void FailLinks(Calls& calls) { calls.FailEvery("HardLink", ERROR_NOT_SUPPORTED); }
};

// This OS's fault table.
using OsFaultTable = WindowsFaultTable;

}  // namespace kestrel

#endif  // KESTREL_TESTING_WINDOWS_THIS_OS_H_
