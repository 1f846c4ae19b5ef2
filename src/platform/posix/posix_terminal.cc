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
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "platform/stop_flags.h"
#include "platform/terminal.h"

namespace kestrel {
namespace {

constexpr int kOutput = 1;
// How long output that takes nothing may hold up the end of a run.
constexpr auto kEndingWait = std::chrono::milliseconds(1000);
// The same once the run is being ended by a signal.
constexpr auto kSignalledEndingWait = std::chrono::milliseconds(100);
// The most one write() is given, so progress is seen often on a slow link.
constexpr size_t kChunk = 512;
// The writer thread's stack: it only calls write() and poll() and waits.
constexpr size_t kWriterStackBytes = 64 * 1024;

// What the run's thread and the writer thread share; guarded by mutex.
struct OutputChannel {
  std::mutex mutex;
  std::condition_variable changed;
  std::string handed;       // handed over, not yet taken up by the writer
  std::string batch;        // taken up by the writer: swapped, never allocated there
  bool writing = false;     // the writer holds bytes it has not sent yet
  bool failed = false;      // the output failed: nothing more is sent
  bool given_up = false;    // the end stopped waiting: the rest is dropped
  bool closing = false;     // the writer ends once it is idle
  bool abandoned = false;   // closed while busy: the writer frees the channel
  uint64_t bytes_sent = 0;  // what the output has taken so far

  // Nothing handed over is still to be sent.
  bool Idle() const { return handed.empty() && !writing; }
};

// Writes batch to standard output in writes of at most chunk bytes, noting
// each one's progress, until it is all sent, the output fails or the end
// gave up.
void SendBatch(OutputChannel& channel, const std::string& batch, size_t chunk) {
  size_t sent = 0;
  while (sent < batch.size()) {
    const size_t size = std::min(chunk, batch.size() - sent);
    const ssize_t written = write(kOutput, batch.data() + sent, size);
    if (written > 0) {
      sent += static_cast<size_t>(written);
      const std::lock_guard<std::mutex> lock(channel.mutex);
      channel.bytes_sent += static_cast<uint64_t>(written);
      channel.changed.notify_all();
      if (channel.given_up) return;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Output left non-blocking by someone else: wait for room.
      struct pollfd output = {kOutput, POLLOUT, 0};
      if (poll(&output, 1, -1) >= 0) continue;
    }
    // A reader that went away or an output that fails: nowhere to show it.
    const std::lock_guard<std::mutex> lock(channel.mutex);
    channel.failed = true;
    return;
  }
}

// The writer thread: sends what is handed over, in order, until closed.
// The two strings only trade their storage, so nothing is allocated or
// freed here, except the channel itself when the run has left it behind.
void* RunWriter(void* argument) {
  OutputChannel* channel = static_cast<OutputChannel*>(argument);
  bool abandoned = false;
  {
    std::unique_lock<std::mutex> lock(channel->mutex);
    for (;;) {
      channel->changed.wait(lock, [&] { return !channel->handed.empty() || channel->closing; });
      if (channel->handed.empty()) {
        abandoned = channel->abandoned;
        break;
      }
      channel->batch.swap(channel->handed);
      channel->handed.clear();
      channel->writing = true;
      lock.unlock();
      SendBatch(*channel, channel->batch, kChunk);
      channel->batch.clear();
      lock.lock();
      channel->writing = false;
      if (channel->failed || channel->given_up) channel->handed.clear();
      channel->changed.notify_all();
    }
  }
  if (abandoned) delete channel;
  return nullptr;
}

// Writes what of bytes standard output takes at once, never waiting, where
// the system can promise that for one write; returns the count written, or
// -1 with errno: EAGAIN when it takes nothing now, EOPNOTSUPP (or EINVAL)
// when it cannot write this output so.
ssize_t WriteWithoutWaiting(std::string_view bytes) {
#if defined(__linux__) && defined(RWF_NOWAIT)
  struct iovec part = {const_cast<char*>(bytes.data()), bytes.size()};
  return pwritev2(kOutput, &part, 1, -1, RWF_NOWAIT);
#else
  static_cast<void>(bytes);
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// True when standard output is a regular file, which takes every write
// without waiting for a reader.
bool OutputIsRegularFile() {
  struct stat info;
  return fstat(kOutput, &info) == 0 && S_ISREG(info.st_mode);
}

class PosixTerminal : public Terminal {
 public:
  PosixTerminal() : channel_(std::make_unique<OutputChannel>()) {
    // A reader that went away (a closed pipe, a closed log) must not end the
    // run; the write then fails with EPIPE and the output is dropped.
    signal(SIGPIPE, SIG_IGN);
    interactive_ = isatty(kOutput) == 1;
    direct_ = !interactive_ && OutputIsRegularFile();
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

  ~PosixTerminal() override {
    Drain();
    Close();
  }

  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool IsInteractive() const override { return interactive_; }
  bool IsSmart() const override { return smart_; }
  bool ColourAllowed() const override { return colour_; }
  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }

  void Write(std::string_view bytes) override { pending_.append(bytes); }

  void Flush() override {
    if (pending_.empty()) return;
    if (!direct_ && !interactive_ && !writer_running_ && may_write_without_waiting_) {
      SendWhatIsTakenAtOnce();
      if (pending_.empty()) return;
    }
    if (direct_ || !StartWriter()) {
      // A regular file, or no thread to be had: sent here and now, a file
      // in one write.
      if (!channel_->failed) SendBatch(*channel_, pending_, direct_ ? pending_.size() : kChunk);
      pending_.clear();
      return;
    }
    const std::lock_guard<std::mutex> lock(channel_->mutex);
    HandOver(/*may_allocate=*/true);
  }

  void WriteAtOnce(std::string_view bytes) override { WriteStandardOutputDirectly(bytes); }

  bool OutputTaken() override {
    {
      const std::lock_guard<std::mutex> lock(channel_->mutex);
      if (!channel_->Idle()) return false;
    }
    // A serial line tells what it has not transmitted yet; elsewhere the
    // count is 0 or cannot be read, and the write's return is the measure.
    int queued = 0;
    return !interactive_ || ioctl(kOutput, TIOCOUTQ, &queued) != 0 || queued == 0;
  }

  void Drain() override {
    try {
      Flush();
    } catch (const std::bad_alloc&) {
      // No memory to join the queued bytes to those the writer has not
      // taken yet: they are handed over below, once it has.
    }
    std::unique_lock<std::mutex> lock(channel_->mutex);
    if (channel_->given_up) return;
    uint64_t progress = channel_->bytes_sent;
    auto deadline = std::chrono::steady_clock::now() + EndingWait();
    for (;;) {
      if (!pending_.empty()) HandOver(/*may_allocate=*/false);
      if (channel_->Idle() && pending_.empty()) return;
      channel_->changed.wait_until(lock, deadline);
      if (channel_->bytes_sent != progress) {
        progress = channel_->bytes_sent;
        deadline = std::chrono::steady_clock::now() + EndingWait();
      } else if (std::chrono::steady_clock::now() >= deadline) {
        channel_->given_up = true;
        channel_->handed.clear();
        return;
      }
    }
  }

 private:
  // How long the end waits for output that takes nothing.
  static std::chrono::milliseconds EndingWait() {
    return TerminationRecorded() ? kSignalledEndingWait : kEndingWait;
  }

  // Before the writer runs: sends what the output takes at once without
  // waiting, and leaves the rest queued for the writer.
  void SendWhatIsTakenAtOnce() {
    size_t sent = 0;
    while (sent < pending_.size() && !channel_->failed) {
      const ssize_t written = WriteWithoutWaiting(std::string_view(pending_).substr(sent));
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
      channel_->failed = true;
    }
    if (channel_->failed) {
      pending_.clear();
    } else {
      pending_.erase(0, sent);
    }
  }

  // Moves what is queued to the writer: swapped in when the writer has
  // taken everything before (nothing to allocate), else appended when
  // may_allocate, which throws std::bad_alloc when memory runs out and
  // then keeps the bytes queued. REQUIRES: channel_->mutex is held.
  void HandOver(bool may_allocate) {
    if (channel_->failed || channel_->given_up) {
      pending_.clear();
    } else if (channel_->handed.empty()) {
      channel_->handed.swap(pending_);
    } else if (may_allocate) {
      channel_->handed.append(pending_);
      pending_.clear();
    } else {
      return;
    }
    channel_->changed.notify_all();
  }

  // Starts the writer thread, with every signal blocked and a small stack,
  // unless it runs already; false when it cannot be had (no thread, or no
  // memory for one).
  bool StartWriter() {
    if (writer_running_) return true;
    if (writer_unavailable_) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
      writer_unavailable_ = true;
      return false;
    }
    size_t stack_bytes = kWriterStackBytes;
#ifdef PTHREAD_STACK_MIN
    stack_bytes = std::max(stack_bytes, static_cast<size_t>(PTHREAD_STACK_MIN));
#endif
    // A system that will not take the size gives its own.
    pthread_attr_setstacksize(&attributes, stack_bytes);
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    writer_running_ = pthread_create(&writer_, &attributes, RunWriter, channel_.get()) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attributes);
    writer_unavailable_ = !writer_running_;
    return writer_running_;
  }

  // Ends the writer: joined when idle, else (blocked on a terminal that
  // takes nothing) left to the process's end with the channel, which it
  // then frees should it ever finish.
  void Close() {
    if (!writer_running_) return;
    writer_running_ = false;
    bool idle = false;
    {
      const std::lock_guard<std::mutex> lock(channel_->mutex);
      channel_->closing = true;
      idle = channel_->Idle();
      channel_->abandoned = !idle;
      channel_->changed.notify_all();
    }
    if (idle) {
      pthread_join(writer_, nullptr);
    } else {
      pthread_detach(writer_);
      static_cast<void>(channel_.release());  // the writer's from here on
    }
  }

  bool interactive_ = false;
  bool direct_ = false;  // a regular file: written by Flush itself
  bool smart_ = false;
  bool colour_ = true;
  int rows_ = kDosRows;
  int columns_ = kDosColumns;
  std::string pending_;  // written, not handed over yet
  std::unique_ptr<OutputChannel> channel_;
  pthread_t writer_ = {};
  bool writer_running_ = false;
  bool writer_unavailable_ = false;
  bool may_write_without_waiting_ = true;  // until the system says it cannot
};

}  // namespace

std::unique_ptr<Terminal> NewPosixTerminal() { return std::make_unique<PosixTerminal>(); }

}  // namespace kestrel
