// The Windows Keyboard: standard input and the console's control events:
// Ctrl+C and Ctrl+Break are the break key; closing the console, logging off
// and shutting down end the run as SIGHUP does on POSIX (exit code 129).
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/keyboard.h"
#include "platform/stop_flags.h"
#include "platform/windows/windows_platform.h"
#include "platform/windows/windows_signals.h"

namespace kestrel {
namespace {

// The longest single sleep of Pause, so a termination ends it soon.
constexpr DWORD kPauseStepMs = 20;
// The longest single wait of WaitForKey between looks at the events.
constexpr DWORD kKeyPollMs = 100;
// How long the handler of a close, logoff or shutdown holds the system's
// end of the process back while the run unwinds (Windows allows 5 s).
constexpr DWORD kEndingGraceMs = 4500;

// Set by the handler, which Windows runs on a thread of its own; read and
// cleared by the keyboard.
std::atomic<bool> g_alive{false};
std::atomic<bool> g_break{false};
std::atomic<int> g_interrupts{0};  // breaks seen so far, for WaitForKey
std::atomic<int> g_termination{0};
std::atomic<bool> g_stop_waiting{false};  // set after g_break or g_termination

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (!RecordConsoleControl(event)) return FALSE;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the process when this returns; the run's own exit, with
    // its files cleaned up, comes first.
    Sleep(kEndingGraceMs);
  }
  return TRUE;
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A key press that DOS would read as a key: not a shift, lock or Windows key
// on its own.
bool IsKeyPress(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
  switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return false;
    default:
      return true;
  }
}

// Puts a console on standard input into raw mode (no line editing, no
// echo, Ctrl+C an ordinary key) for its lifetime and then restores the mode
// it had.
class RawConsoleInput {
 public:
  explicit RawConsoleInput(HANDLE input) : input_(input) {
    if (!GetConsoleMode(input_, &saved_)) return;
    const DWORD raw = saved_ & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                   ENABLE_PROCESSED_INPUT);
    active_ = SetConsoleMode(input_, raw) != 0;
  }
  ~RawConsoleInput() {
    if (active_) SetConsoleMode(input_, saved_);
  }
  RawConsoleInput(const RawConsoleInput&) = delete;
  RawConsoleInput& operator=(const RawConsoleInput&) = delete;

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool active_ = false;
};

class WindowsKeyboard : public Keyboard {
 public:
  WindowsKeyboard() {
    g_break = false;
    g_termination = 0;
    g_stop_waiting = false;
    SetStopFlag(&g_stop_waiting);
    g_alive = true;
    // Installed once for the process and never removed: after the keyboard
    // is gone it records nothing, so an event while the program exits
    // cannot turn a complete run into a killed one.
    static const bool installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
    (void)installed;
  }

  ~WindowsKeyboard() override { g_alive = false; }

  bool TakeBreak() override {
    // Cleared before the flags are read: an event recorded from then on
    // sets it again.
    g_stop_waiting = false;
    if (g_termination != 0) g_stop_waiting = true;
    return g_break.exchange(false);
  }

  int TerminationSignal() override { return g_termination; }

  void DiscardTypeAhead() override {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (IsConsole(input)) FlushConsoleInputBuffer(input);
  }

  void Pause(int milliseconds) override {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    while (g_termination == 0) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return;
      const ULONGLONG remaining = deadline - now;
      Sleep(static_cast<DWORD>(remaining < kPauseStepMs ? remaining : kPauseStepMs));
    }
  }

  // Returns on a key, on the end of input, on any failure of standard
  // input, on a termination and on a break that arrives meanwhile; an
  // unattended run never hangs here.
  void WaitForKey() override {
    if (g_termination != 0) return;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
    const int interrupts = g_interrupts;
    auto waiting = [&] { return g_termination == 0 && g_interrupts == interrupts; };
    if (IsConsole(input)) {
      RawConsoleInput raw(input);
      while (waiting()) {
        const DWORD ready = WaitForSingleObject(input, kKeyPollMs);
        if (ready == WAIT_TIMEOUT) continue;
        if (ready != WAIT_OBJECT_0) return;
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count)) return;
        if (count == 1 && IsKeyPress(record)) return;
      }
      return;
    }
    if (GetFileType(input) == FILE_TYPE_PIPE) {
      // A pipe is looked at before it is read, so a termination is seen.
      while (waiting()) {
        DWORD available = 0;
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) return;
        if (available > 0) break;
        Sleep(kKeyPollMs);
      }
      if (!waiting()) return;
    }
    char key;
    DWORD read = 0;
    ReadFile(input, &key, 1, &read, nullptr);  // a byte, the end or a failure: each is the key
  }
};

}  // namespace

bool RecordConsoleControl(uint32_t event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (g_alive) {
        g_break = true;
        ++g_interrupts;
        g_stop_waiting = true;
      }
      return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (g_alive) {
        g_termination = kWindowsHangUp;
        g_stop_waiting = true;
      }
      return true;
    default:
      return false;
  }
}

bool TerminationRecorded() { return g_termination != 0; }

bool StopRecorded() { return g_alive && (g_break || g_termination != 0); }

std::unique_ptr<Keyboard> NewWindowsKeyboard() { return std::make_unique<WindowsKeyboard>(); }

}  // namespace kestrel
