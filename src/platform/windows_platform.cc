// The platform of a Windows build: the Windows implementations.
#include "platform/windows_platform.h"

#include "platform/platform.h"

namespace kestrel {

std::unique_ptr<FileSystem> NewFileSystem() { return NewWindowsFileSystem(); }
std::unique_ptr<Terminal> NewTerminal() { return NewWindowsTerminal(); }
std::unique_ptr<Keyboard> NewKeyboard() { return NewWindowsKeyboard(); }

}  // namespace kestrel
