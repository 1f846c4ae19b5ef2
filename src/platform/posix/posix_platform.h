// The POSIX implementations of the platform interfaces, bound to the
// process's current directory, standard input and standard output.
#ifndef KESTREL_PLATFORM_POSIX_POSIX_PLATFORM_H_
#define KESTREL_PLATFORM_POSIX_POSIX_PLATFORM_H_

#include <memory>
#include <string_view>

#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/posix/posix_calls.h"
#include "platform/terminal.h"

namespace kestrel {

// How the POSIX file system reaches the system, and how long it waits for
// another run that is writing the same bulletins.
struct PosixFileSystemOptions {
  PosixCalls* calls = &RealPosixCalls();
  int lock_wait_milliseconds = 60'000;
};

// The file system below the current directory.
std::unique_ptr<FileSystem> NewPosixFileSystem();
// The same, with the options given. REQUIRES: options.calls outlives it.
std::unique_ptr<FileSystem> NewPosixFileSystem(const PosixFileSystemOptions& options);
// Standard output.
std::unique_ptr<Terminal> NewPosixTerminal();
// Standard output, reached through calls. REQUIRES: calls outlives it and
// any writer it leaves behind.
std::unique_ptr<Terminal> NewPosixTerminal(PosixCalls* calls);
// Standard input and the signals SIGINT, SIGTERM and SIGHUP, whose
// handlers it installs for its lifetime.
std::unique_ptr<Keyboard> NewPosixKeyboard();
// The same, reaching the system through calls. REQUIRES: calls outlives it.
std::unique_ptr<Keyboard> NewPosixKeyboard(PosixCalls& calls);
// Writes text to standard output through calls as WriteStandardOutputDirectly
// does (see platform.h).
void WriteStandardOutputDirectly(PosixCalls& calls, std::string_view text);

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_POSIX_PLATFORM_H_
