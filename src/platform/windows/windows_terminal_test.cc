// The Windows terminal on a console that FakeWindowsConsole stands in for,
// and on a pipe.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal.h"
#include "platform/windows/windows_platform.h"
#include "testing/windows/fake_windows_console.h"

namespace kestrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Sets (or with nullptr, removes) an environment variable for the object's
// lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    _putenv_s(name, value != nullptr ? value : "");
  }
  ~ScopedEnv() { _putenv_s(name_, had_ ? old_.c_str() : ""); }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A buffer of 100 x 300 cells whose window, 80 x 25, starts at column 10,
// row 200: what a console that scrolled on shows.
constexpr SMALL_RECT kWindow = {10, 200, 89, 224};
constexpr WORD kShellAttribute = 0x1F;  // white on blue

std::unique_ptr<FakeWindowsConsole> NewConsole() {
  return std::make_unique<FakeWindowsConsole>(100, 300, kWindow, kShellAttribute);
}

bool Contains(const std::vector<std::string>& calls, const std::string& kind) {
  for (const std::string& call : calls) {
    if (call == kind) return true;
  }
  return false;
}

TEST(WindowsTerminalTest, AConsoleShowsCellsInItsWindowWhateverTermSays) {
  ScopedEnv term("TERM", "dumb");
  ScopedEnv no_colour("NO_COLOR", nullptr);
  auto console = NewConsole();
  {
    auto terminal = NewWindowsTerminal(console.get());
    EXPECT_TRUE(terminal->IsInteractive());
    EXPECT_TRUE(terminal->IsSmart());
    EXPECT_TRUE(terminal->ShowsCells());
    EXPECT_TRUE(terminal->ColourAllowed());
    EXPECT_EQ(terminal->Rows(), 25);
    EXPECT_EQ(terminal->Columns(), 80);
    const uint8_t green_on_blue[2] = {0x1A, 0x1A};
    const uint8_t red_on_grey[3] = {0x74, 0x74, 0x74};
    terminal->WriteCells(1, 1, u"Hi", green_on_blue, 2);
    terminal->WriteCells(24, 78, u"\u2591\u2500z", red_on_grey, 3);
    terminal->PlaceCursor(3, 5);
    terminal->Flush();
    terminal->Drain();
    EXPECT_EQ(console->CharacterAt(10, 200), L'H');
    EXPECT_EQ(console->CharacterAt(11, 200), L'i');
    EXPECT_EQ(console->AttributeAt(11, 200), 0x1A);
    EXPECT_EQ(console->CharacterAt(12, 200), L'x');  // not written
    EXPECT_EQ(console->CharacterAt(87, 223), L'\u2591');
    EXPECT_EQ(console->CharacterAt(88, 223), L'\u2500');
    EXPECT_EQ(console->CharacterAt(89, 223), L'z');
    EXPECT_EQ(console->AttributeAt(89, 223), 0x74);
    EXPECT_EQ(console->CharacterAt(90, 223), L'x');  // right of the window
    EXPECT_EQ(console->cursor().X, 14);
    EXPECT_EQ(console->cursor().Y, 202);
    // Another program changes the console's attribute meanwhile.
    console->ChangeAttribute(0x4E);
  }
  EXPECT_EQ(console->attribute(), kShellAttribute);
  const std::vector<std::string> calls = console->calls();
  EXPECT_FALSE(Contains(calls, "Write")) << "no byte, so no escape sequence";
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "SetConsoleAttribute");
}

TEST(WindowsTerminalTest, NoColourTurnsColourOff) {
  const struct {
    const char* value;
    bool colour;
  } cases[] = {{nullptr, true}, {"1", false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.value != nullptr ? test.value : "unset");
    ScopedEnv no_colour("NO_COLOR", test.value);
    auto console = NewConsole();
    EXPECT_EQ(NewWindowsTerminal(console.get())->ColourAllowed(), test.colour);
  }
}

TEST(WindowsTerminalTest, AWindowOfOneRowIsAConsoleWithoutCells) {
  FakeWindowsConsole console(80, 300, SMALL_RECT{0, 10, 79, 10}, 0x07);
  {
    auto terminal = NewWindowsTerminal(&console);
    EXPECT_TRUE(terminal->IsInteractive());
    EXPECT_FALSE(terminal->IsSmart());
    EXPECT_FALSE(terminal->ShowsCells());
    terminal->Write("plain\n");
  }
  EXPECT_EQ(console.written(), "plain\n");
  EXPECT_FALSE(Contains(console.calls(), "SetConsoleAttribute"));
}

// A pipe gets exactly the bytes written, however they were split, in
// writes of at most 64 KiB, however little of each it takes; nothing else
// reaches it.
TEST(WindowsTerminalTest, APipeGetsTheBytesAsTheyAre) {
  const struct {
    const char* what;
    DWORD taken_a_write;
  } cases[] = {{"a pipe taking every write whole", MAXDWORD}, {"a slow pipe", 4097}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWindowsConsole pipe;
    pipe.TakeAtMost(c.taken_a_write);
    std::string expected;
    {
      auto terminal = NewWindowsTerminal(&pipe);
      EXPECT_FALSE(terminal->IsInteractive());
      EXPECT_FALSE(terminal->IsSmart());
      EXPECT_FALSE(terminal->ShowsCells());
      EXPECT_EQ(terminal->Rows(), 25);
      EXPECT_EQ(terminal->Columns(), 80);
      std::string large(200'000, '\0');
      for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 256);
      const std::string pieces[] = {"Kestrel\r\n", "", std::string("\0\x1b[H\n", 5), large,
                                    "end\n"};
      for (const std::string& piece : pieces) {
        terminal->Write(piece);
        expected += piece;
      }
      terminal->Flush();
    }
    EXPECT_TRUE(pipe.written() == expected) << pipe.written().size() << " bytes";
    for (const std::string& call : pipe.calls()) {
      EXPECT_TRUE(call == "ConsoleMode" || call == "Write" || call == "StartThread") << call;
    }
  }
}

// With no thread to be had everything is written in Flush, and nothing
// escapes.
TEST(WindowsTerminalTest, WithNoThreadFlushWritesAtOnce) {
  auto console = NewConsole();
  console->RefuseThreads();
  {
    auto terminal = NewWindowsTerminal(console.get());
    const uint8_t grey[1] = {0x07};
    terminal->WriteCells(2, 1, u"A", grey, 1);
    terminal->PlaceCursor(2, 2);
    terminal->Flush();
    EXPECT_EQ(console->CharacterAt(10, 201), L'A');
    EXPECT_EQ(console->cursor().X, 11);
    terminal->WriteCells(2, 2, u"B", grey, 1);
    terminal->Flush();
    EXPECT_EQ(console->CharacterAt(11, 201), L'B');
    EXPECT_TRUE(terminal->OutputTaken());
  }
  EXPECT_EQ(console->attribute(), kShellAttribute);
  int threads_asked = 0;
  for (const std::string& call : console->calls()) threads_asked += call == "StartThread";
  EXPECT_EQ(threads_asked, 1) << "a thread that cannot be had is not asked for again";
}

// A console that takes nothing (a mouse selection pauses it): the run's
// flushes return at once, the end gives up after a second in which nothing
// was taken, and what was left is dropped.
TEST(WindowsTerminalTest, AConsoleThatTakesNothingNeverHoldsTheRunAndTheEndGivesUpOnIt) {
  static FakeWindowsConsole* console = NewConsole().release();  // outlives the writer
  console->Hold();
  const uint8_t grey[3] = {0x07, 0x07, 0x07};
  auto terminal = NewWindowsTerminal(console);
  const auto start = steady_clock::now();
  terminal->WriteCells(1, 1, u"one", grey, 3);
  terminal->Flush();
  ASSERT_TRUE(console->WaitUntilOneHeld(milliseconds(5000)));
  for (int frame = 0; frame < 100; ++frame) {
    terminal->WriteCells(1, 1, u"two", grey, 3);
    terminal->PlaceCursor(2, 1);
    terminal->Flush();
  }
  EXPECT_FALSE(terminal->OutputTaken());
  const auto flushed = steady_clock::now();
  EXPECT_LT(flushed - start, milliseconds(500));
  terminal->Drain();
  const auto drained = steady_clock::now();
  EXPECT_GE(drained - flushed, milliseconds(900));
  EXPECT_LT(drained - flushed, milliseconds(3000));
  terminal.reset();  // the writer is left behind, held
  EXPECT_LT(steady_clock::now() - drained, milliseconds(500));
  const size_t calls = console->calls().size();
  console->Release();
  ASSERT_TRUE(console->WaitUntilNoneInside(milliseconds(5000)));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(console->calls().size(), calls) << "what was left is dropped";
  EXPECT_EQ(console->CharacterAt(10, 200), L'o');
}

}  // namespace
}  // namespace kestrel
