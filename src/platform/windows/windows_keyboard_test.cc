// The Windows keyboard's console control events, recorded as the handler
// records them (Wine delivers no console events to a program on a pipe).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "platform/stop_flags.h"
#include "platform/windows/windows_platform.h"
#include "platform/windows/windows_signals.h"

namespace kestrel {
namespace {

TEST(WindowsKeyboardTest, BreakKeysAreTheBreakAndEndingEventsATermination) {
  const struct {
    DWORD event;
    bool handled;
    bool is_break;
    int termination;
  } cases[] = {
      {CTRL_C_EVENT, true, true, 0},
      {CTRL_BREAK_EVENT, true, true, 0},
      {CTRL_CLOSE_EVENT, true, false, kWindowsHangUp},
      {CTRL_LOGOFF_EVENT, true, false, kWindowsHangUp},
      {CTRL_SHUTDOWN_EVENT, true, false, kWindowsHangUp},
      {77, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    // The constructor clears the break and termination flags, so no row sees the event of the one
    // before.
    auto keyboard = NewWindowsKeyboard();
    EXPECT_FALSE(keyboard->TakeBreak());
    EXPECT_FALSE(keyboard->StopMayWait());
    // Event 77 is none of the console's control events: it is reported as not handled and sets no
    // flag.
    EXPECT_EQ(RecordConsoleControl(c.event), c.handled);
    EXPECT_EQ(StopRecorded(), c.is_break || c.termination != 0);
    EXPECT_EQ(keyboard->StopMayWait(), c.is_break || c.termination != 0);
    EXPECT_EQ(keyboard->TakeBreak(), c.is_break);
    EXPECT_FALSE(keyboard->TakeBreak());                     // taken once
    EXPECT_EQ(keyboard->StopMayWait(), c.termination != 0);  // a termination is never taken
    EXPECT_EQ(keyboard->TerminationSignal(), c.termination);
    EXPECT_EQ(TerminationRecorded(), c.termination != 0);
  }
}

TEST(WindowsKeyboardTest, EventsAfterTheKeyboardIsGoneChangeNothing) {
  { auto keyboard = NewWindowsKeyboard(); }
  EXPECT_TRUE(RecordConsoleControl(CTRL_CLOSE_EVENT));
  // This has to be checked before the next keyboard is made, because its constructor would clear a
  // termination recorded by mistake.
  EXPECT_FALSE(TerminationRecorded());
  auto keyboard = NewWindowsKeyboard();
  EXPECT_EQ(keyboard->TerminationSignal(), 0);
}

TEST(WindowsKeyboardTest, ATerminationCutsThePauseAndTheKeyWaitShort) {
  auto keyboard = NewWindowsKeyboard();
  const auto start = std::chrono::steady_clock::now();
  keyboard->Pause(150);
  // The bound is a little under 150 ms because Pause measures with GetTickCount64, which advances
  // in steps of several milliseconds and can end the pause slightly early by the steady clock.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
  RecordConsoleControl(CTRL_CLOSE_EVENT);
  const auto cut = std::chrono::steady_clock::now();
  keyboard->Pause(5000);
  // WaitForKey returns on the recorded termination before it looks at standard input, so the test
  // does not depend on what the input is.
  keyboard->WaitForKey();
  EXPECT_LT(std::chrono::steady_clock::now() - cut, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace kestrel
