// The Windows implementations of the platform interfaces, bound to the
// process's current directory, standard input, standard output and
// console.
#ifndef KESTREL_PLATFORM_WINDOWS_WINDOWS_PLATFORM_H_
#define KESTREL_PLATFORM_WINDOWS_WINDOWS_PLATFORM_H_

#include <memory>

#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/windows/windows_calls.h"

namespace kestrel {

// How the Windows file system reaches the system, and how long it waits for
// another run that is writing the same bulletins.
struct WindowsFileSystemOptions {
  WindowsCalls* calls = &RealWindowsCalls();
  int lock_wait_milliseconds = 60'000;
};

// The file system of the current directory and drive.
std::unique_ptr<FileSystem> NewWindowsFileSystem();
// The same, with the options given. REQUIRES: options.calls outlives it.
std::unique_ptr<FileSystem> NewWindowsFileSystem(const WindowsFileSystemOptions& options);
// Standard output, a console or a pipe or file: a console whose screen
// buffer can be read shows cells, in the window it showed at the start.
std::unique_ptr<Terminal> NewWindowsTerminal();
// The same, reaching the console and making its thread through calls.
// REQUIRES: calls outlives the terminal and any writing it left running.
std::unique_ptr<Terminal> NewWindowsTerminal(WindowsCalls* calls);
// Standard input and the console's control events (Ctrl+C, Ctrl+Break,
// close, logoff, shutdown), whose handler it installs for its lifetime.
std::unique_ptr<Keyboard> NewWindowsKeyboard();

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_WINDOWS_WINDOWS_PLATFORM_H_
