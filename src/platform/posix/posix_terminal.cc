// The POSIX Terminal: standard output, whatever it is connected to.
//
// A slow link, a terminal stopped with Ctrl+S or a pipe that nobody reads
// never holds the run up, and standard output keeps its blocking file
// status (which the shell shares) on every path, a killed run's included:
// - a regular file (a log that cron appends to) takes a write without
//   waiting for anyone, and is written by the flush itself;
// - a pipe or a socket is written by the flush too, with writes that
//   cannot wait where the system has them (Linux's RWF_NOWAIT), as far as
//   it takes the bytes at once: a piped run flushes once, at its end, and
//   its pipe mostly has room;
// - everything else, and what those writes could not hand over, goes to a
//   writer thread of its own, started at the first flush that needs it.
// The thread has a small stack and neither allocates nor frees, so it
// never gets an allocator arena of its own; it blocks every signal: the
// run's own thread is the one that must see them.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_platform.h"
#include "platform/stop_flags.h"
#include "platform/terminal.h"
#include "platform/threaded_output.h"

namespace kestrel {
namespace {

constexpr int kOutput = 1;
// The most one write() is given, so progress is seen often on a slow link.
constexpr size_t kChunk = 512;
// The writer thread's stack: it only calls write() and poll() and waits.
constexpr size_t kWriterStackBytes = 64 * 1024;

// The writer thread: the threaded output's writer on a POSIX thread.
void* RunWriter(void* channel) {
  RunOutputWriter(channel);
  return nullptr;
}

// Standard output as the threaded output's device: bytes, sent with
// write() in chunks (a regular file's in one), by a writer thread with
// every signal blocked and a small stack.
class StandardOutput : public OutputDevice {
 public:
  // An output of the kind given. REQUIRES: calls outlives the writer.
  StandardOutput(PosixCalls* calls, bool interactive, bool regular_file)
      : calls_(calls), interactive_(interactive), regular_file_(regular_file) {}

  bool Send(const std::string& batch, SendProgress* progress) override {
    const size_t chunk = regular_file_ ? batch.size() : kChunk;
    size_t sent = 0;
    while (sent < batch.size()) {
      const size_t size = std::min(chunk, batch.size() - sent);
      const ssize_t written = calls_->Write(kOutput, batch.data() + sent, size);
      if (written > 0) {
        sent += static_cast<size_t>(written);
        if (!progress->Advanced()) return true;
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Output left non-blocking by someone else: wait for room.
        struct pollfd output = {kOutput, POLLOUT, 0};
        if (calls_->Poll(&output, 1, -1) >= 0) continue;
      }
      // A reader that went away or an output that fails: nowhere to show it.
      return false;
    }
    return true;
  }

  // A pipe or a socket takes here what it has room for, where the system
  // has writes that cannot wait; the rest is the writer's.
  bool SendWithoutWaiting(std::string* batch) override {
    if (regular_file_ || interactive_ || !may_write_without_waiting_) return true;
    size_t sent = 0;
    bool failed = false;
    while (sent < batch->size() && !failed) {
      const ssize_t written =
          calls_->WriteWithoutWaiting(kOutput, batch->data() + sent, batch->size() - sent);
      if (written > 0) {
        sent += static_cast<size_t>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // full for now
      if (written < 0 && (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)) {
        may_write_without_waiting_ = false;  // this output only through the writer
        break;
      }
      // A reader that went away or an output that fails: nowhere to show it.
      failed = true;
    }
    batch->erase(0, sent);
    return !failed;
  }

  bool NeverWaits() const override { return regular_file_; }

  bool StartWriter(void* channel) override {
    return calls_->StartThread(&writer_, kWriterStackBytes, RunWriter, channel) == 0;
  }
  void JoinWriter() override { calls_->JoinThread(writer_); }
  void LeaveWriter() override { calls_->DetachThread(writer_); }

  bool RunBeingEnded() const override { return TerminationRecorded(); }

 private:
  PosixCalls* const calls_;
  const bool interactive_;
  const bool regular_file_;                // written by Flush itself
  bool may_write_without_waiting_ = true;  // until the system says it cannot
  pthread_t writer_ = {};
};

// True when standard output is a regular file, which takes every write
// without waiting for a reader.
bool OutputIsRegularFile(PosixCalls* calls) {
  struct stat info;
  return calls->Fstat(kOutput, &info) == 0 && S_ISREG(info.st_mode);
}

class PosixTerminal : public Terminal {
 public:
  explicit PosixTerminal(PosixCalls* calls) : calls_(calls) {
    // A reader that went away (a closed pipe, a closed log) must not end the
    // run; the write then fails with EPIPE and the output is dropped.
    calls->IgnoreSignal(SIGPIPE);
    interactive_ = calls->IsTerminal(kOutput) == 1;
    const bool regular_file = !interactive_ && OutputIsRegularFile(calls);
    output_ = std::make_unique<ThreadedOutput>(
        std::make_unique<StandardOutput>(calls, interactive_, regular_file));
    const char* term = std::getenv("TERM");
    smart_ = interactive_ && term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
    const char* no_colour = std::getenv("NO_COLOR");
    colour_ = no_colour == nullptr || no_colour[0] == '\0';
    struct winsize size;
    if (interactive_ && calls->TerminalSize(kOutput, &size) == 0 && size.ws_row > 0 &&
        size.ws_col > 0) {
      rows_ = size.ws_row;
      columns_ = size.ws_col;
    }
  }

  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool IsInteractive() const override { return interactive_; }
  bool IsSmart() const override { return smart_; }
  bool ColourAllowed() const override { return colour_; }
  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }

  void Write(std::string_view bytes) override { output_->queue().append(bytes); }
  void Flush() override { output_->Flush(); }
  void WriteAtOnce(std::string_view bytes) override { WriteStandardOutputDirectly(bytes); }

  bool OutputTaken() override {
    if (!output_->AllSent()) return false;
    // A serial line tells what it has not transmitted yet; elsewhere the
    // count is 0 or cannot be read, and the write's return is the measure.
    int queued = 0;
    return !interactive_ || calls_->UntransmittedBytes(kOutput, &queued) != 0 || queued == 0;
  }

  void Drain() override { output_->Drain(); }

 private:
  PosixCalls* const calls_;
  bool interactive_ = false;
  bool smart_ = false;
  bool colour_ = true;
  int rows_ = kDosRows;
  int columns_ = kDosColumns;
  std::unique_ptr<ThreadedOutput> output_;
};

}  // namespace

std::unique_ptr<Terminal> NewPosixTerminal() { return NewPosixTerminal(&RealPosixCalls()); }

std::unique_ptr<Terminal> NewPosixTerminal(PosixCalls* calls) {
  return std::make_unique<PosixTerminal>(calls);
}

}  // namespace kestrel
