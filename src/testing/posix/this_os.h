// The OS this build is for as the OS-neutral tests see it: its table of
// file calls, its file system over that table, and its fault table for the
// typed tests that fail each call in turn. The windows/ folder's header of
// the same name declares the same names for Windows; CMake puts this
// build's folder on the tests' include path, so a test includes "this_os.h"
// and names no OS.
#ifndef KESTREL_TESTING_POSIX_THIS_OS_H_
#define KESTREL_TESTING_POSIX_THIS_OS_H_

#include <cerrno>
#include <memory>

#include "platform/file_system.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_platform.h"
#include "testing/posix/faulty_posix_calls.h"

namespace kestrel {

// The table of calls this OS's file system makes.
using OsCalls = PosixCalls;

// The table that makes the real calls.
inline OsCalls& RealOsCalls() { return RealPosixCalls(); }

// This OS's file system below the current directory, over calls, waiting
// up to lock_wait_milliseconds for another run writing the same bulletins.
// REQUIRES: calls outlives it.
inline std::unique_ptr<FileSystem> NewOsFileSystem(OsCalls* calls, int lock_wait_milliseconds) {
  return NewPosixFileSystem(PosixFileSystemOptions{calls, lock_wait_milliseconds});
}

// The POSIX system calls, for the typed tests that fail them in turn.
struct PosixFaultTable {
  // The table that fails the calls a test chooses.
  using Calls = FaultyPosixCalls;
  using Error = int;
  // An error that fails a call for good.
  static constexpr Error kFailure = EIO;
  // Another error a call may fail with, and whether the call is then made
  // again as if nothing had happened (an interrupted call is).
  static constexpr Error kOtherFailure = EINTR;
  static constexpr bool kOtherFailureIsRetried = true;
  // Makes calls behave as on a file system without hard links.
  static void FailLinks(Calls& calls) { calls.FailEvery("LinkAt", EPERM); }
};

// This OS's fault table.
using OsFaultTable = PosixFaultTable;

}  // namespace kestrel

#endif  // KESTREL_TESTING_POSIX_THIS_OS_H_
