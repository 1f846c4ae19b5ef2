// The POSIX Terminal: standard output, whatever it is connected to.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/posix_platform.h"
#include "platform/posix_signals.h"
#include "platform/terminal.h"

namespace kestrel {
namespace {

constexpr int kOutput = 1;
// How long a full non-blocking output may hold up a flush before the rest
// is dropped.
constexpr int kFullOutputWaitMs = 1000;
// Once the run is being ended by a signal, how long output that takes
// nothing (a terminal stopped with Ctrl+S) may hold up the end.
constexpr int kEndingOutputWaitMs = 100;
// A terminal that says it can take bytes has room for at least this many,
// so a write of no more never blocks.
constexpr size_t kEndingChunk = 128;

class PosixTerminal : public Terminal {
 public:
  PosixTerminal() {
    // A reader that went away (a closed pipe, a closed log) must not end the
    // run; the write then fails with EPIPE, which Flush ignores.
    signal(SIGPIPE, SIG_IGN);
    interactive_ = isatty(kOutput) == 1;
    const char* term = std::getenv("TERM");
    smart_ = interactive_ && term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
    const char* no_colour = std::getenv("NO_COLOR");
    colour_ = no_colour == nullptr || no_colour[0] == '\0';
    struct winsize size;
    if (interactive_ && ioctl(kOutput, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
        size.ws_col > 0) {
      rows_ = size.ws_row;
      columns_ = size.ws_col;
    }
  }

  ~PosixTerminal() override { Flush(); }

  bool IsInteractive() const override { return interactive_; }
  bool IsSmart() const override { return smart_; }
  bool ColourAllowed() const override { return colour_; }
  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }

  void Write(std::string_view bytes) override { pending_.append(bytes); }

  // Sends the queued bytes; when the output fails they are dropped, since
  // there is nowhere else to show them. After SIGTERM or SIGHUP a write is
  // only tried when the output can take bytes, so the end is never held up.
  void Flush() override {
    size_t sent = 0;
    while (sent < pending_.size()) {
      if (TerminationRecorded()) {
        struct pollfd output = {kOutput, POLLOUT, 0};
        if (poll(&output, 1, kEndingOutputWaitMs) <= 0 || (output.revents & POLLOUT) == 0) break;
      }
      size_t size = pending_.size() - sent;
      if (TerminationRecorded() && size > kEndingChunk) size = kEndingChunk;
      ssize_t written = write(kOutput, pending_.data() + sent, size);
      if (written >= 0) {
        sent += static_cast<size_t>(written);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        struct pollfd output = {kOutput, POLLOUT, 0};
        if (poll(&output, 1, kFullOutputWaitMs) > 0 && (output.revents & POLLOUT) != 0) continue;
      }
      break;
    }
    pending_.clear();
  }

 private:
  bool interactive_ = false;
  bool smart_ = false;
  bool colour_ = true;
  int rows_ = kDosRows;
  int columns_ = kDosColumns;
  std::string pending_;
};

}  // namespace

std::unique_ptr<Terminal> NewPosixTerminal() { return std::make_unique<PosixTerminal>(); }

}  // namespace kestrel
