// The platform this build runs on, chosen when it is built: the POSIX
// implementations or the Windows ones, bound to the process's current
// directory, standard input and standard output.
#ifndef KESTREL_PLATFORM_PLATFORM_H_
#define KESTREL_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <memory>
#include <string_view>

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

// Writes text straight to standard output, past any Terminal and without
// allocating: the last words of a run that memory ran out for before a
// console could show them. Never fails; what cannot be written is dropped.
void WriteStandardOutputDirectly(std::string_view text);

// Asks the system to give the pages of bytes bytes from start their memory
// now, in one call, rather than a page fault at each first write: for large
// storage that is about to be filled. Changes no byte; where the system
// cannot do it, does nothing. REQUIRES: the range is allocated storage.
void PrepareForFilling(void* start, size_t bytes);

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_PLATFORM_H_
