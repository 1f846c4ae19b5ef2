// The platform of a POSIX build: the POSIX implementations.
#include "platform/posix/posix_platform.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

namespace kestrel {

std::unique_ptr<FileSystem> NewFileSystem() { return NewPosixFileSystem(); }
std::unique_ptr<Terminal> NewTerminal() { return NewPosixTerminal(); }
std::unique_ptr<Keyboard> NewKeyboard() { return NewPosixKeyboard(); }

void WriteStandardOutputDirectly(std::string_view text) {
  WriteStandardOutputDirectly(RealPosixCalls(), text);
}

void WriteStandardOutputDirectly(PosixCalls& calls, std::string_view text) {
  constexpr int kOutput = 1;
  // An output that takes nothing for this long (a terminal stopped with
  // Ctrl+S) gets nothing more.
  constexpr int kStalledMs = 1000;
  size_t sent = 0;
  while (sent < text.size()) {
    struct pollfd output = {kOutput, POLLOUT, 0};
    const int ready = calls.Poll(&output, 1, kStalledMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t written = calls.Write(kOutput, text.data() + sent, text.size() - sent);
    if (written > 0) {
      sent += static_cast<size_t>(written);
    } else if (written == 0 || (errno != EINTR && errno != EAGAIN)) {
      return;
    }
  }
}

void PrepareForFilling(void* start, size_t bytes) {
  if (bytes == 0) return;
  // Whole pages: the first and the last may also hold other storage, whose
  // bytes the call leaves as they are.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  char* const begin = static_cast<char*>(start);
  char* const first = begin - (reinterpret_cast<uintptr_t>(begin) & (page - 1));
  // Older kernels refuse the advice: the pages then come at first write.
  RealPosixCalls().PopulateForWriting(first, static_cast<size_t>(begin + bytes - first));
}

}  // namespace kestrel
