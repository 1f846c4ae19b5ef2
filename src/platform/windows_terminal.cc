// The Windows Terminal: standard output, whatever it is connected to. A
// console is interactive; it is mirrored live when virtual-terminal
// processing can be turned on, with UTF-8 output. A second thread does the
// writing, so a console that is slow or paused holds up nothing but
// itself.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "platform/terminal.h"
#include "platform/windows_platform.h"
#include "platform/windows_signals.h"

namespace kestrel {
namespace {

// How long Drain waits for an output that takes nothing before giving up.
constexpr int kStalledOutputWaitMs = 1000;
// The same once the run is being ended by a close, logoff or shutdown.
constexpr int kEndingOutputWaitMs = 100;
// The largest single WriteFile.
constexpr size_t kLargestWrite = 64 * 1024;

// What the run's thread and the writing thread share.
struct Output {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::mutex mutex;
  std::condition_variable changed;
  std::string handed;            // handed over, not yet taken by the writer
  bool writing = false;          // the writer holds bytes it has not sent yet
  bool failed = false;           // the output failed: everything is dropped
  bool closing = false;          // the terminal is gone: the writer ends
  unsigned long long taken = 0;  // bytes sent so far
};

// Writes bytes to the output, noting the progress; false when it failed.
bool SendAll(Output& output, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const size_t left = bytes.size() - sent;
    DWORD written = 0;
    if (!WriteFile(output.handle, bytes.data() + sent,
                   static_cast<DWORD>(left < kLargestWrite ? left : kLargestWrite), &written,
                   nullptr) ||
        written == 0) {
      return false;
    }
    sent += written;
    std::lock_guard<std::mutex> progress(output.mutex);
    output.taken += written;
    output.changed.notify_all();
  }
  return true;
}

// The writing thread: sends what is handed over, in order, until closing.
void WriteLoop(std::shared_ptr<Output> output) {
  std::unique_lock<std::mutex> lock(output->mutex);
  for (;;) {
    output->changed.wait(lock, [&] { return !output->handed.empty() || output->closing; });
    if (output->handed.empty()) return;
    std::string bytes;
    bytes.swap(output->handed);
    output->writing = true;
    lock.unlock();
    const bool failed = !SendAll(*output, bytes);
    lock.lock();
    output->writing = false;
    if (failed) {
      output->failed = true;
      output->handed.clear();
    }
    output->changed.notify_all();
  }
}

class WindowsTerminal : public Terminal {
 public:
  WindowsTerminal() : output_(std::make_shared<Output>()) {
    output_->handle = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE handle = output_->handle;
    // A console, not merely a character device: NUL is one too, and no one
    // presses a key there.
    interactive_ = handle != nullptr && handle != INVALID_HANDLE_VALUE &&
                   GetConsoleMode(handle, &saved_mode_) != 0;
    if (interactive_) {
      virtual_terminal_ = SetConsoleMode(handle, saved_mode_ | ENABLE_PROCESSED_OUTPUT |
                                                     ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
      if (virtual_terminal_) {
        saved_code_page_ = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
      }
      CONSOLE_SCREEN_BUFFER_INFO info;
      if (GetConsoleScreenBufferInfo(handle, &info)) {
        const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (rows > 0 && columns > 0) {
          rows_ = rows;
          columns_ = columns;
        }
      }
    } else {
      // A pipe or a file gets the bytes as they are: no LF becomes CR LF.
      _setmode(_fileno(stdout), _O_BINARY);
    }
    const char* term = std::getenv("TERM");
    smart_ = virtual_terminal_ && (term == nullptr || std::strcmp(term, "dumb") != 0);
    const char* no_colour = std::getenv("NO_COLOR");
    colour_ = no_colour == nullptr || no_colour[0] == '\0';
  }

  ~WindowsTerminal() override {
    Drain();
    {
      std::lock_guard<std::mutex> lock(output_->mutex);
      output_->closing = true;
      output_->changed.notify_all();
    }
    if (writer_.joinable()) {
      // A writer stuck on an output that takes nothing is left behind; the
      // state it uses is its own share.
      if (Taken()) {
        writer_.join();
      } else {
        writer_.detach();
      }
    }
    if (interactive_) {
      if (virtual_terminal_) SetConsoleOutputCP(saved_code_page_);
      SetConsoleMode(output_->handle, saved_mode_);
    }
  }

  bool IsInteractive() const override { return interactive_; }
  bool IsSmart() const override { return smart_; }
  bool ColourAllowed() const override { return colour_; }
  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }

  void Write(std::string_view bytes) override { pending_.append(bytes); }

  void Flush() override {
    if (pending_.empty()) return;
    StartWriter();
    if (!writer_.joinable()) {  // no thread to be had: sent here and now
      if (!output_->failed && !SendAll(*output_, pending_)) output_->failed = true;
      pending_.clear();
      return;
    }
    std::lock_guard<std::mutex> lock(output_->mutex);
    HandOver(/*may_allocate=*/true);
  }

  bool OutputTaken() override { return Taken(); }

  void WriteAtOnce(std::string_view bytes) override { WriteStandardOutputDirectly(bytes); }

  void Drain() override {
    try {
      Flush();
    } catch (const std::bad_alloc&) {
      // No memory to join the queued bytes to those the writer has not
      // taken yet: they are handed over below, once it has.
    }
    std::unique_lock<std::mutex> lock(output_->mutex);
    for (;;) {
      if (!pending_.empty()) HandOver(/*may_allocate=*/false);
      if (output_->handed.empty() && !output_->writing && pending_.empty()) return;
      const unsigned long long before = output_->taken;
      const int wait_ms = WindowsTerminationRecorded() ? kEndingOutputWaitMs : kStalledOutputWaitMs;
      const bool moved = output_->changed.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] {
        return output_->taken != before || (output_->handed.empty() && !output_->writing);
      });
      if (!moved) return;  // a second in which nothing was taken
    }
  }

 private:
  // Moves what is queued to the writer: swapped in when the writer has
  // taken everything before (nothing to allocate), else appended when
  // may_allocate, which throws std::bad_alloc when memory runs out and
  // then keeps the bytes queued. REQUIRES: output_->mutex is held.
  void HandOver(bool may_allocate) {
    if (output_->failed) {
      pending_.clear();
    } else if (output_->handed.empty()) {
      output_->handed.swap(pending_);
    } else if (may_allocate) {
      output_->handed += pending_;
      pending_.clear();
    } else {
      return;
    }
    output_->changed.notify_all();
  }

  // Starts the writing thread unless it runs or cannot be had (no thread
  // or no memory for one).
  void StartWriter() {
    if (writer_.joinable() || writer_unavailable_) return;
    try {
      writer_ = std::thread(WriteLoop, output_);
    } catch (const std::system_error&) {
      writer_unavailable_ = true;
    } catch (const std::bad_alloc&) {
      writer_unavailable_ = true;
    }
  }

  bool Taken() {
    std::lock_guard<std::mutex> lock(output_->mutex);
    return output_->handed.empty() && !output_->writing;
  }

  std::shared_ptr<Output> output_;
  std::thread writer_;
  bool writer_unavailable_ = false;
  bool interactive_ = false;
  bool virtual_terminal_ = false;
  bool smart_ = false;
  bool colour_ = true;
  DWORD saved_mode_ = 0;
  UINT saved_code_page_ = 0;
  int rows_ = kDosRows;
  int columns_ = kDosColumns;
  std::string pending_;
};

}  // namespace

std::unique_ptr<Terminal> NewWindowsTerminal() { return std::make_unique<WindowsTerminal>(); }

}  // namespace kestrel
