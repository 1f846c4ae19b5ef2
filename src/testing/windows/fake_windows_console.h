// FakeWindowsConsole: a WindowsCalls table for tests that stands in for
// the console on standard output. The console is a screen buffer of cells
// in memory with a window, a cursor and a text attribute, which the console
// calls read and change as the system's do; or, made as a pipe, no console
// at all, and what is written to it is kept. It can refuse to start
// threads, take part of each write only, and hold every call that writes
// until released, as a console paused by a mouse selection does. Safe to
// call from several threads. The file system's calls are the real ones.
#ifndef KESTREL_TESTING_WINDOWS_FAKE_WINDOWS_CONSOLE_H_
#define KESTREL_TESTING_WINDOWS_FAKE_WINDOWS_CONSOLE_H_

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/windows/windows_calls.h"

namespace kestrel {

class FakeWindowsConsole : public WindowsCalls {
 public:
  // A console of width x height cells showing window, every cell 'x' in
  // attribute, the cursor at the window's top left.
  FakeWindowsConsole(int width, int height, SMALL_RECT window, WORD attribute)
      : console_(true),
        width_(width),
        height_(height),
        window_(window),
        attribute_(attribute),
        cursor_{window.Left, window.Top},
        characters_(static_cast<size_t>(width) * height, L'x'),
        attributes_(static_cast<size_t>(width) * height, attribute) {}
  // Standard output a pipe: no console calls succeed.
  FakeWindowsConsole() = default;

  // StartThread fails from now on, as when the system has no thread to give.
  void RefuseThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_threads_ = true;
  }
  // Each Write takes at most most bytes from now on, as a slow pipe may.
  void TakeAtMost(DWORD most) {
    std::lock_guard<std::mutex> lock(mutex_);
    most_ = most;
  }
  // Every call that writes waits from now on until Release.
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits up to the time given until no call is inside the console; true
  // when none is.
  bool WaitUntilNoneInside(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, most, [this] { return inside_ == 0; });
  }
  // Waits up to the time given until a call is held; true when one is.
  bool WaitUntilOneHeld(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, most, [this] { return inside_ > 0; });
  }
  // Sets the text attribute, as another program on the console might.
  void ChangeAttribute(WORD attribute) {
    std::lock_guard<std::mutex> lock(mutex_);
    attribute_ = attribute;
  }

  // What the buffer holds at x, y (from 0).
  wchar_t CharacterAt(int x, int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    return characters_[Index(x, y)];
  }
  WORD AttributeAt(int x, int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    return attributes_[Index(x, y)];
  }
  COORD cursor() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cursor_;
  }
  WORD attribute() {
    std::lock_guard<std::mutex> lock(mutex_);
    return attribute_;
  }
  // The kinds of the calls that reached the console so far, in order.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Everything written with Write.
  std::string written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }

  BOOL ConsoleMode(HANDLE, DWORD* mode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("ConsoleMode");
    if (!console_) return Refused(ERROR_INVALID_HANDLE);
    *mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    return TRUE;
  }
  BOOL ConsoleScreen(HANDLE, CONSOLE_SCREEN_BUFFER_INFO* info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("ConsoleScreen");
    if (!console_) return Refused(ERROR_INVALID_HANDLE);
    info->dwSize = COORD{static_cast<SHORT>(width_), static_cast<SHORT>(height_)};
    info->dwCursorPosition = cursor_;
    info->wAttributes = attribute_;
    info->srWindow = window_;
    info->dwMaximumWindowSize = COORD{static_cast<SHORT>(width_), static_cast<SHORT>(height_)};
    return TRUE;
  }
  BOOL WriteConsoleCells(HANDLE, const CHAR_INFO* cells, COORD size, COORD from,
                         SMALL_RECT* region) override {
    std::unique_lock<std::mutex> lock = Enter("WriteConsoleCells");
    if (!console_) return Leave(Refused(ERROR_INVALID_HANDLE));
    // The region is clipped to the buffer and reports what was written.
    const int left = std::max<int>(region->Left, 0);
    const int top = std::max<int>(region->Top, 0);
    const int right = std::min<int>(region->Right, width_ - 1);
    const int bottom = std::min<int>(region->Bottom, height_ - 1);
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        const CHAR_INFO& cell =
            cells[(from.Y + y - region->Top) * size.X + from.X + x - region->Left];
        characters_[Index(x, y)] = cell.Char.UnicodeChar;
        attributes_[Index(x, y)] = cell.Attributes;
      }
    }
    *region = SMALL_RECT{static_cast<SHORT>(left), static_cast<SHORT>(top),
                         static_cast<SHORT>(right), static_cast<SHORT>(bottom)};
    return Leave(TRUE);
  }
  BOOL PlaceConsoleCursor(HANDLE, COORD position) override {
    std::unique_lock<std::mutex> lock = Enter("PlaceConsoleCursor");
    if (!console_ || position.X < 0 || position.X >= width_ || position.Y < 0 ||
        position.Y >= height_) {
      return Leave(Refused(ERROR_INVALID_PARAMETER));
    }
    cursor_ = position;
    return Leave(TRUE);
  }
  BOOL SetConsoleAttribute(HANDLE, WORD attribute) override {
    std::unique_lock<std::mutex> lock = Enter("SetConsoleAttribute");
    if (!console_) return Leave(Refused(ERROR_INVALID_HANDLE));
    attribute_ = attribute;
    return Leave(TRUE);
  }
  BOOL Write(HANDLE, const void* bytes, DWORD size, DWORD* written) override {
    std::unique_lock<std::mutex> lock = Enter("Write");
    const DWORD taken = std::min(size, most_);
    written_.append(static_cast<const char*>(bytes), taken);
    *written = taken;
    return Leave(TRUE);
  }
  HANDLE StartThread(LPTHREAD_START_ROUTINE routine, void* argument) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back("StartThread");
      if (refuse_threads_) {
        Refused(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
    }
    return WindowsCalls::StartThread(routine, argument);
  }

 private:
  size_t Index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }

  BOOL Refused(DWORD error) {
    SetLastError(error);
    return FALSE;
  }

  // Notes a call that writes and, while held, waits for the release.
  std::unique_lock<std::mutex> Enter(const char* kind) {
    std::unique_lock<std::mutex> lock(mutex_);
    calls_.push_back(kind);
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    return lock;
  }
  // Notes that a call that writes returns result.
  BOOL Leave(BOOL result) {
    --inside_;
    changed_.notify_all();
    return result;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool console_ = false;
  int width_ = 0;
  int height_ = 0;
  SMALL_RECT window_ = {0, 0, -1, -1};
  WORD attribute_ = 0;
  COORD cursor_ = {0, 0};
  std::vector<wchar_t> characters_;
  std::vector<WORD> attributes_;
  bool refuse_threads_ = false;
  DWORD most_ = MAXDWORD;
  bool held_ = false;
  int inside_ = 0;
  std::vector<std::string> calls_;
  std::string written_;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_WINDOWS_FAKE_WINDOWS_CONSOLE_H_
