// The POSIX implementations of the platform interfaces, bound to the
// process's current directory, standard input and standard output.
#ifndef KESTREL_PLATFORM_POSIX_PLATFORM_H_
#define KESTREL_PLATFORM_POSIX_PLATFORM_H_

#include <memory>

#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace kestrel {

// The file system below the current directory.
std::unique_ptr<FileSystem> NewPosixFileSystem();
// Standard output.
std::unique_ptr<Terminal> NewPosixTerminal();
// Standard input and the signals SIGINT, SIGTERM and SIGHUP, whose
// handlers it installs for its lifetime.
std::unique_ptr<Keyboard> NewPosixKeyboard();

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_PLATFORM_H_
