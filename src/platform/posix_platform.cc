// The platform of a POSIX build: the POSIX implementations.
#include "platform/posix_platform.h"

#include "platform/platform.h"

namespace kestrel {

std::unique_ptr<FileSystem> NewFileSystem() { return NewPosixFileSystem(); }
std::unique_ptr<Terminal> NewTerminal() { return NewPosixTerminal(); }
std::unique_ptr<Keyboard> NewKeyboard() { return NewPosixKeyboard(); }

}  // namespace kestrel
