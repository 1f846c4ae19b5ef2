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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/stop_flags.h"
#include "platform/terminal.h"
#include "platform/threaded_output.h"
#include "platform/windows/windows_calls.h"
#include "platform/windows/windows_platform.h"

namespace kestrel {
namespace {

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

// The writer thread: the threaded output's writer on a Win32 thread.
DWORD WINAPI RunWriter(void* channel) {
  RunOutputWriter(channel);
  return 0;
}

// Standard output as the threaded output's device: records, each done with
// its own call, by a thread of its own.
class StandardOutput : public OutputDevice {
 public:
  // Standard output on handle, its window's top left cell at origin, cells
  // wide. REQUIRES: calls outlives the writer.
  StandardOutput(WindowsCalls* calls, HANDLE handle, COORD origin, int columns)
      : calls_(calls), handle_(handle), origin_(origin), cells_(static_cast<size_t>(columns)) {}

  // Does the records in order until all are done, the output fails or the
  // end gives up.
  bool Send(const std::string& records, SendProgress* progress) override {
    size_t at = 0;
    while (at < records.size()) {
      const char kind = records[at++];
      if (kind == kBytes) {
        const size_t size = Take<uint32_t>(records, &at);
        size_t sent = 0;
        while (sent < size) {
          DWORD written = 0;
          if (!calls_->Write(handle_, records.data() + at + sent, static_cast<DWORD>(size - sent),
                             &written) ||
              written == 0) {
            return false;
          }
          sent += written;
          if (!progress->Advanced()) return true;
        }
        at += size;
        continue;
      }
      if (kind == kCells) {
        SendCells(records, &at);
      } else if (kind == kCursor) {
        const SHORT row = static_cast<SHORT>(Take<uint16_t>(records, &at));
        const SHORT column = static_cast<SHORT>(Take<uint16_t>(records, &at));
        calls_->PlaceConsoleCursor(handle_, COORD{static_cast<SHORT>(origin_.X + column),
                                                  static_cast<SHORT>(origin_.Y + row)});
      } else {
        calls_->SetConsoleAttribute(handle_, Take<uint16_t>(records, &at));
      }
      if (!progress->Advanced()) return true;
    }
    return true;
  }

  bool StartWriter(void* channel) override {
    writer_ = calls_->StartThread(RunWriter, channel);
    return writer_ != nullptr;
  }
  void JoinWriter() override {
    calls_->WaitFor(writer_, INFINITE);
    calls_->Close(writer_);
  }
  void LeaveWriter() override { calls_->Close(writer_); }

  bool RunBeingEnded() const override { return TerminationRecorded(); }

 private:
  // Makes a cells record's call. A failed call (the buffer made smaller
  // meanwhile) leaves those cells out; the rest still goes.
  void SendCells(const std::string& records, size_t* at) {
    const int row = Take<uint16_t>(records, at);
    const int column = Take<uint16_t>(records, at);
    const int count = Take<uint16_t>(records, at);
    const char* characters = records.data() + *at;
    const char* attributes = characters + 2 * count;
    *at += 3 * static_cast<size_t>(count);
    const int fitting = std::min(count, static_cast<int>(cells_.size()));
    for (int i = 0; i < fitting; ++i) {
      char16_t character;
      std::memcpy(&character, characters + 2 * i, sizeof character);
      cells_[i].Char.UnicodeChar = static_cast<WCHAR>(character);
      cells_[i].Attributes = static_cast<uint8_t>(attributes[i]);
    }
    SMALL_RECT region;
    region.Left = static_cast<SHORT>(origin_.X + column);
    region.Top = static_cast<SHORT>(origin_.Y + row);
    region.Right = static_cast<SHORT>(origin_.X + column + fitting - 1);
    region.Bottom = region.Top;
    calls_->WriteConsoleCells(handle_, cells_.data(), COORD{static_cast<SHORT>(fitting), 1},
                              COORD{0, 0}, &region);
  }

  WindowsCalls* const calls_;
  const HANDLE handle_;
  const COORD origin_;            // the window's top left cell in the buffer
  std::vector<CHAR_INFO> cells_;  // one record's cells, made by whoever sends
  HANDLE writer_ = nullptr;
};

class WindowsTerminal : public Terminal {
 public:
  explicit WindowsTerminal(WindowsCalls* calls) {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    // A console, not merely a character device: NUL is one too, and no one
    // presses a key there.
    DWORD mode = 0;
    interactive_ = handle != nullptr && handle != INVALID_HANDLE_VALUE &&
                   calls->ConsoleMode(handle, &mode) != 0;
    COORD origin = {0, 0};
    int cell_columns = 0;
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
        origin = COORD{info.srWindow.Left, info.srWindow.Top};
        cell_columns = columns;
        saved_attribute_ = info.wAttributes;
      }
    }
    output_ = std::make_unique<ThreadedOutput>(
        std::make_unique<StandardOutput>(calls, handle, origin, cell_columns));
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
    // The output, destroyed next, sends it and ends the writer.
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

  void Flush() override { output_->Flush(); }
  bool OutputTaken() override { return output_->AllSent(); }
  void WriteAtOnce(std::string_view bytes) override { WriteStandardOutputDirectly(bytes); }
  void Drain() override { output_->Drain(); }

 private:
  // Appends a record of size bytes that append makes, whole or not at all:
  // throws std::bad_alloc, queueing nothing, when memory runs out.
  template <typename Append>
  void Queue(size_t size, Append append) {
    std::string& queue = output_->queue();
    queue.reserve(queue.size() + size);
    append(&queue);
  }

  std::unique_ptr<ThreadedOutput> output_;
  bool interactive_ = false;
  bool cells_ = false;
  bool colour_ = true;
  WORD saved_attribute_ = 0;
  int rows_ = kDosRows;
  int columns_ = kDosColumns;
};

}  // namespace

std::unique_ptr<Terminal> NewWindowsTerminal() { return NewWindowsTerminal(&RealWindowsCalls()); }

std::unique_ptr<Terminal> NewWindowsTerminal(WindowsCalls* calls) {
  return std::make_unique<WindowsTerminal>(calls);
}

}  // namespace kestrel
