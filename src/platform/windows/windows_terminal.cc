// The Windows Terminal: standard output, whatever it is connected to.
//
// A console is interactive. One whose screen buffer can be read shows
// cells: the console's picture is drawn with the classic console API
// (WriteConsoleOutputW, SetConsoleCursorPosition) in the window it showed
// at the start, which every Windows console from Windows 7 on, Windows
// Terminal and Wine take, where escape sequences are not understood
// everywhere. Its mode and code page stay as they are, and its text
// attribute is put back at the end. A pipe or a file gets the bytes as they
// are. A second thread does the writing, so a console that is slow or
// paused (a mouse selection holds every call that writes to it) holds up
// nothing but itself; with no thread to be had, Flush does the writing.
//
// What is queued is one string of records, handed over by a swap as plain
// bytes would be. Each record is a kind byte and then:
//   kBytes      uint32 size, the bytes;
//   kCells      uint16 row, uint16 column (from 0 in the window), uint16
//               count, count UTF-16 units, count attribute bytes;
//   kCursor     uint16 row, uint16 column (from 0 in the window);
//   kAttribute  uint16 the console's text attribute.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/stop_flags.h"
#include "platform/terminal.h"
#include "platform/windows/windows_calls.h"
#include "platform/windows/windows_platform.h"

namespace kestrel {
namespace {

// How long Drain waits for an output that takes nothing before giving up.
constexpr int kStalledOutputWaitMs = 1000;
// The same once the run is being ended by a close, logoff or shutdown.
constexpr int kEndingOutputWaitMs = 100;
// The largest single WriteFile, and so the largest bytes record.
constexpr size_t kLargestWrite = 64 * 1024;

enum RecordKind : char { kBytes = 'B', kCells = 'C', kCursor = 'P', kAttribute = 'A' };

// Appends value's bytes. REQUIRES: out has room for them (they never throw).
template <typename T>
void Put(T value, std::string* out) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out->append(bytes, sizeof value);
}

// Reads a value put at *at and moves *at past it.
template <typename T>
T Take(const std::string& records, size_t* at) {
  T value;
  std::memcpy(&value, records.data() + *at, sizeof value);
  *at += sizeof value;
  return value;
}

// What the run's thread and the writing thread share; guarded by mutex but
// for the members the constructor sets, which stay.
struct Output {
  WindowsCalls* calls = nullptr;
  HANDLE handle = INVALID_HANDLE_VALUE;
  COORD origin = {0, 0};         // the window's top left cell in the buffer
  std::vector<CHAR_INFO> cells;  // one record's cells, made by whoever writes
  std::mutex mutex;
  std::condition_variable changed;
  std::string handed;           // handed over, not yet taken by the writer
  bool writing = false;         // the writer holds records it has not done yet
  bool failed = false;          // the output failed: everything is dropped
  bool given_up = false;        // the end stopped waiting: the rest is dropped
  bool closing = false;         // the terminal is gone: the writer ends
  unsigned long long done = 0;  // calls that returned so far
};

// Counts a call that returned; false when the end has given up meanwhile.
bool NoteDone(Output& output) {
  std::lock_guard<std::mutex> lock(output.mutex);
  ++output.done;
  output.changed.notify_all();
  return !output.given_up;
}

// Makes a cells record's call. A failed call (the buffer made smaller
// meanwhile) leaves those cells out; the rest still goes.
void SendCells(Output& output, const std::string& records, size_t* at) {
  const int row = Take<uint16_t>(records, at);
  const int column = Take<uint16_t>(records, at);
  const int count = Take<uint16_t>(records, at);
  const char* characters = records.data() + *at;
  const char* attributes = characters + 2 * count;
  *at += 3 * static_cast<size_t>(count);
  const int fitting = std::min(count, static_cast<int>(output.cells.size()));
  for (int i = 0; i < fitting; ++i) {
    char16_t character;
    std::memcpy(&character, characters + 2 * i, sizeof character);
    output.cells[i].Char.UnicodeChar = static_cast<WCHAR>(character);
    output.cells[i].Attributes = static_cast<uint8_t>(attributes[i]);
  }
  SMALL_RECT region;
  region.Left = static_cast<SHORT>(output.origin.X + column);
  region.Top = static_cast<SHORT>(output.origin.Y + row);
  region.Right = static_cast<SHORT>(output.origin.X + column + fitting - 1);
  region.Bottom = region.Top;
  output.calls->WriteConsoleCells(output.handle, output.cells.data(),
                                  COORD{static_cast<SHORT>(fitting), 1}, COORD{0, 0}, &region);
}

// Does the records in order until all are done, the output fails or the
// end gives up.
void SendRecords(Output& output, const std::string& records) {
  size_t at = 0;
  while (at < records.size()) {
    const char kind = records[at++];
    if (kind == kBytes) {
      const size_t size = Take<uint32_t>(records, &at);
      size_t sent = 0;
      while (sent < size) {
        DWORD written = 0;
        if (!output.calls->Write(output.handle, records.data() + at + sent,
                                 static_cast<DWORD>(size - sent), &written) ||
            written == 0) {
          std::lock_guard<std::mutex> lock(output.mutex);
          output.failed = true;
          return;
        }
        sent += written;
        if (!NoteDone(output)) return;
      }
      at += size;
      continue;
    }
    if (kind == kCells) {
      SendCells(output, records, &at);
    } else if (kind == kCursor) {
      const SHORT row = static_cast<SHORT>(Take<uint16_t>(records, &at));
      const SHORT column = static_cast<SHORT>(Take<uint16_t>(records, &at));
      output.calls->PlaceConsoleCursor(output.handle,
                                       COORD{static_cast<SHORT>(output.origin.X + column),
                                             static_cast<SHORT>(output.origin.Y + row)});
    } else {
      output.calls->SetConsoleAttribute(output.handle, Take<uint16_t>(records, &at));
    }
    if (!NoteDone(output)) return;
  }
}

// The writing thread: does what is handed over, in order, until closing.
// It owns the shared_ptr it is given.
DWORD WINAPI RunWriter(void* argument) {
  const std::unique_ptr<std::shared_ptr<Output>> owned(
      static_cast<std::shared_ptr<Output>*>(argument));
  Output& output = **owned;
  std::string records;
  std::unique_lock<std::mutex> lock(output.mutex);
  for (;;) {
    output.changed.wait(lock, [&] { return !output.handed.empty() || output.closing; });
    if (output.handed.empty()) return 0;
    records.swap(output.handed);
    output.handed.clear();
    output.writing = true;
    lock.unlock();
    SendRecords(output, records);
    records.clear();
    lock.lock();
    output.writing = false;
    if (output.failed || output.given_up) output.handed.clear();
    output.changed.notify_all();
  }
}

class WindowsTerminal : public Terminal {
 public:
  explicit WindowsTerminal(WindowsCalls* calls) : output_(std::make_shared<Output>()) {
    output_->calls = calls;
    output_->handle = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE handle = output_->handle;
    // A console, not merely a character device: NUL is one too, and no one
    // presses a key there.
    DWORD mode = 0;
    interactive_ = handle != nullptr && handle != INVALID_HANDLE_VALUE &&
                   calls->ConsoleMode(handle, &mode) != 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (interactive_ && calls->ConsoleScreen(handle, &info)) {
      const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
      const int columns = info.srWindow.Right - info.srWindow.Left + 1;
      if (rows > 0 && columns > 0) {
        rows_ = rows;
        columns_ = columns;
      }
      // A window with no row above the bottom one cannot show the screen.
      if (rows >= 2 && columns >= 1) {
        cells_ = true;
        output_->origin = COORD{info.srWindow.Left, info.srWindow.Top};
        output_->cells.resize(static_cast<size_t>(columns));
        saved_attribute_ = info.wAttributes;
      }
    }
    if (!interactive_) {
      // A pipe or a file gets the bytes as they are: no LF becomes CR LF.
      _setmode(_fileno(stdout), _O_BINARY);
    }
    const char* no_colour = std::getenv("NO_COLOR");
    colour_ = no_colour == nullptr || no_colour[0] == '\0';
  }

  ~WindowsTerminal() override {
    if (cells_) {
      try {
        Queue(1 + sizeof(uint16_t), [this](std::string* out) {
          out->push_back(kAttribute);
          Put(static_cast<uint16_t>(saved_attribute_), out);
        });
      } catch (const std::bad_alloc&) {
        // No memory for the record: the console keeps the attribute it has.
      }
    }
    Drain();
    Close();
  }

  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;

  bool IsInteractive() const override { return interactive_; }
  bool IsSmart() const override { return cells_; }
  bool ShowsCells() const override { return cells_; }
  bool ColourAllowed() const override { return colour_; }
  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }

  void Write(std::string_view bytes) override {
    const size_t records = (bytes.size() + kLargestWrite - 1) / kLargestWrite;
    Queue(records * (1 + sizeof(uint32_t)) + bytes.size(), [bytes](std::string* out) {
      for (size_t at = 0; at < bytes.size(); at += kLargestWrite) {
        const std::string_view part = bytes.substr(at, kLargestWrite);
        out->push_back(kBytes);
        Put(static_cast<uint32_t>(part.size()), out);
        out->append(part);
      }
    });
  }

  void WriteCells(int row, int column, const char16_t* characters, const uint8_t* attributes,
                  int count) override {
    if (!cells_ || count < 1) return;
    const size_t size = static_cast<size_t>(count);
    Queue(1 + 3 * sizeof(uint16_t) + 3 * size, [&](std::string* out) {
      out->push_back(kCells);
      Put(static_cast<uint16_t>(row - 1), out);
      Put(static_cast<uint16_t>(column - 1), out);
      Put(static_cast<uint16_t>(count), out);
      out->append(reinterpret_cast<const char*>(characters), 2 * size);
      out->append(reinterpret_cast<const char*>(attributes), size);
    });
  }

  void PlaceCursor(int row, int column) override {
    if (!cells_) return;
    Queue(1 + 2 * sizeof(uint16_t), [&](std::string* out) {
      out->push_back(kCursor);
      Put(static_cast<uint16_t>(row - 1), out);
      Put(static_cast<uint16_t>(column - 1), out);
    });
  }

  void Flush() override {
    if (pending_.empty()) return;
    StartWriter();
    if (writer_ == nullptr) {  // no thread to be had: written here and now
      if (!output_->failed) SendRecords(*output_, pending_);
      pending_.clear();
      return;
    }
    std::lock_guard<std::mutex> lock(output_->mutex);
    HandOver(/*may_allocate=*/true);
  }

  bool OutputTaken() override {
    std::lock_guard<std::mutex> lock(output_->mutex);
    return Idle();
  }

  void WriteAtOnce(std::string_view bytes) override { WriteStandardOutputDirectly(bytes); }

  void Drain() override {
    try {
      Flush();
    } catch (const std::bad_alloc&) {
      // No memory to join the queued records to those the writer has not
      // taken yet: they are handed over below, once it has.
    }
    std::unique_lock<std::mutex> lock(output_->mutex);
    if (output_->given_up) return;
    unsigned long long progress = output_->done;
    auto deadline = std::chrono::steady_clock::now() + EndingWait();
    for (;;) {
      if (!pending_.empty()) HandOver(/*may_allocate=*/false);
      if (Idle() && pending_.empty()) return;
      output_->changed.wait_until(lock, deadline);
      if (output_->done != progress) {
        progress = output_->done;
        deadline = std::chrono::steady_clock::now() + EndingWait();
      } else if (std::chrono::steady_clock::now() >= deadline) {
        output_->given_up = true;
        output_->handed.clear();
        pending_.clear();
        return;
      }
    }
  }

 private:
  // How long the end waits for an output that takes nothing.
  static std::chrono::milliseconds EndingWait() {
    return std::chrono::milliseconds(TerminationRecorded() ? kEndingOutputWaitMs
                                                           : kStalledOutputWaitMs);
  }

  // Appends a record of size bytes that append makes, whole or not at all:
  // throws std::bad_alloc, queueing nothing, when memory runs out.
  template <typename Append>
  void Queue(size_t size, Append append) {
    pending_.reserve(pending_.size() + size);
    append(&pending_);
  }

  // Nothing handed over is still to be done. REQUIRES: output_->mutex is held.
  bool Idle() const { return output_->handed.empty() && !output_->writing; }

  // Moves what is queued to the writer: swapped in when the writer has
  // taken everything before (nothing to allocate), else appended when
  // may_allocate, which throws std::bad_alloc when memory runs out and
  // then keeps the records queued. REQUIRES: output_->mutex is held.
  void HandOver(bool may_allocate) {
    if (output_->failed || output_->given_up) {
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
    if (writer_ != nullptr || writer_unavailable_) return;
    std::shared_ptr<Output>* share = new (std::nothrow) std::shared_ptr<Output>(output_);
    if (share != nullptr) writer_ = output_->calls->StartThread(RunWriter, share);
    if (writer_ == nullptr) {
      delete share;
      writer_unavailable_ = true;
    }
  }

  // Ends the writer: waited for when idle, else (held by a console that
  // takes nothing) left to the process's end, holding its own share.
  void Close() {
    if (writer_ == nullptr) return;
    bool idle = false;
    {
      std::lock_guard<std::mutex> lock(output_->mutex);
      output_->closing = true;
      idle = Idle();
      output_->changed.notify_all();
    }
    if (idle) output_->calls->WaitFor(writer_, INFINITE);
    output_->calls->Close(writer_);
  }

  std::shared_ptr<Output> output_;
  HANDLE writer_ = nullptr;
  bool writer_unavailable_ = false;
  bool interactive_ = false;
  bool cells_ = false;
  bool colour_ = true;
  WORD saved_attribute_ = 0;
  int rows_ = kDosRows;
  int columns_ = kDosColumns;
  std::string pending_;  // records queued, not handed over yet
};

}  // namespace

std::unique_ptr<Terminal> NewWindowsTerminal() { return NewWindowsTerminal(&RealWindowsCalls()); }

std::unique_ptr<Terminal> NewWindowsTerminal(WindowsCalls* calls) {
  return std::make_unique<WindowsTerminal>(calls);
}

}  // namespace kestrel
