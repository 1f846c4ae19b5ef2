// The platform of a Windows build: the Windows implementations.
#include "platform/windows/windows_platform.h"

#include <windows.h>

#include "platform/platform.h"

namespace kestrel {

std::unique_ptr<FileSystem> NewFileSystem() { return NewWindowsFileSystem(); }
std::unique_ptr<Terminal> NewTerminal() { return NewWindowsTerminal(); }
std::unique_ptr<Keyboard> NewKeyboard() { return NewWindowsKeyboard(); }

void WriteStandardOutputDirectly(std::string_view text) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  size_t sent = 0;
  while (sent < text.size()) {
    DWORD written = 0;
    if (!WriteFile(output, text.data() + sent, static_cast<DWORD>(text.size() - sent), &written,
                   nullptr) ||
        written == 0) {
      return;
    }
    sent += written;
  }
}

// Windows gives committed pages their memory at first touch too, but has
// no call that does it without reading or writing them: nothing to do.
void PrepareForFilling(void* /*start*/, size_t /*bytes*/) {}

}  // namespace kestrel
