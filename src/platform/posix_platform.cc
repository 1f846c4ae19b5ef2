// The platform of a POSIX build: the POSIX implementations.
#include "platform/posix_platform.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace kestrel {

std::unique_ptr<FileSystem> NewFileSystem() { return NewPosixFileSystem(); }
std::unique_ptr<Terminal> NewTerminal() { return NewPosixTerminal(); }
std::unique_ptr<Keyboard> NewKeyboard() { return NewPosixKeyboard(); }

void WriteStandardOutputDirectly(std::string_view text) {
  constexpr int kOutput = 1;
  // An output that takes nothing for this long (a terminal stopped with
  // Ctrl+S) gets nothing more.
  constexpr int kStalledMs = 1000;
  size_t sent = 0;
  while (sent < text.size()) {
    struct pollfd output = {kOutput, POLLOUT, 0};
    const int ready = poll(&output, 1, kStalledMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t written = write(kOutput, text.data() + sent, text.size() - sent);
    if (written > 0) {
      sent += static_cast<size_t>(written);
    } else if (written == 0 || (errno != EINTR && errno != EAGAIN)) {
      return;
    }
  }
}

}  // namespace kestrel
