// The platform this build runs on, chosen when it is built: the POSIX
// implementations or the Windows ones, bound to the process's current
// directory, standard input and standard output.
#ifndef KESTREL_PLATFORM_PLATFORM_H_
#define KESTREL_PLATFORM_PLATFORM_H_

#include <memory>

#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace kestrel {

// The file system below the current directory.
std::unique_ptr<FileSystem> NewFileSystem();
// Standard output.
std::unique_ptr<Terminal> NewTerminal();
// Standard input and the break and termination events, whose handlers it
// installs for its lifetime.
std::unique_ptr<Keyboard> NewKeyboard();

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_PLATFORM_H_
