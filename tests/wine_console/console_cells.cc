// console_cells: runs a program on this process's console, made 80 columns
// by 25 rows, and writes what the console's window shows once the program
// has ended (every cell's character and attribute, and the cursor) to a
// report, for the test that compares a Windows build's screen with the
// POSIX build's. While the program runs it answers a key prompt and presses
// the break key as an operator at the console would. Under Wine on a
// pseudo-terminal the console is Wine's own and needs no display.
//
// Usage: console_cells [OPTIONS] DIRECTORY PROGRAM [ARGUMENTS...]
//   --report FILE        the report (UTF-8 JSON, described at WriteReport)
//   --bottom TEXT        the bottom row shows TEXT before the program starts
//   --key-on TEXT        once TEXT shows and the program waits for a key
//                        (its console input is out of line mode), a key is
//                        pressed; if the input mode never changes, a key is
//                        pressed every so often from a second on
//   --answer key|break   the key prompt is answered with a key (the
//                        default) or with GenerateConsoleCtrlEvent(CTRL_C_EVENT)
//   --break-on TEXT      the break key is pressed once TEXT shows; until then
//                        the program's main thread runs in short slices
//                        (shorter still once it has changed anything on the
//                        console), so it has got little further when the
//                        break comes, and in short slices again until the
//                        break is taken
//   --break-by event|key|thread
//                        the break as GenerateConsoleCtrlEvent(CTRL_C_EVENT)
//                        (the default), as a Ctrl+C key record, or as
//                        Windows delivers a Ctrl+C: kernelbase's CtrlRoutine
//                        started on a thread of the program's
//   --timeout MS         the program is ended after MS milliseconds (20000)
// Exit code 0 when the report is written, 2 on a usage or console failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr SHORT kColumns = 80;
constexpr SHORT kRows = 25;
constexpr WORD kGreyOnBlack = 0x07;
// How often the screen is looked at while the program runs freely.
constexpr DWORD kPollMs = 5;
// How long the main thread runs between two looks before the break: until
// it has changed anything on the console, and from then on.
constexpr LONGLONG kStartSliceMicroseconds = 200;
constexpr LONGLONG kDrawnSliceMicroseconds = 20;
// A key wait that leaves the input mode as it is gets a key this often.
constexpr DWORD kBlindKeyStartMs = 1000;
constexpr DWORD kBlindKeyEveryMs = 300;
// How long the main thread runs between two looks once the break is sent,
// and at most how many times.
constexpr LONGLONG kHandlerSliceMicroseconds = 50;
constexpr int kHandlerSlices = 2000;
// The longest wait for the break routine started on a thread of the program's.
constexpr DWORD kRoutineWaitMs = 5000;
// The screen counts as settled when it is the same twice kSettleMs apart.
constexpr DWORD kSettleMs = 20;
constexpr int kSettleLooks = 100;

struct Options {
  std::wstring report;
  std::wstring bottom;
  std::wstring key_on;
  bool answer_with_break = false;
  std::wstring break_on;
  enum class BreakBy { kEvent, kKey, kThread } break_by = BreakBy::kEvent;
  DWORD timeout_ms = 20000;
  std::wstring directory;
  std::vector<std::wstring> command;
};

// What the report tells besides the screen.
struct Outcome {
  bool started = false;
  bool timed_out = false;
  DWORD exit_code = 0;
  std::vector<std::string> events;
};

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// text as a JSON string, every control character escaped.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The command line that gives the program `arguments` as its argv, quoted
// as the C runtime reads it back.
std::wstring CommandLine(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const std::wstring& argument : arguments) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
      line += argument;
      continue;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
  }
  return line;
}

bool ParseOptions(int argc, wchar_t** argv, Options* options) {
  int i = 1;
  for (; i < argc && std::wcsncmp(argv[i], L"--", 2) == 0; i += 2) {
    if (i + 1 >= argc) return false;
    const std::wstring name = argv[i];
    const wchar_t* value = argv[i + 1];
    if (name == L"--report") {
      options->report = value;
    } else if (name == L"--bottom") {
      options->bottom = value;
    } else if (name == L"--key-on") {
      options->key_on = value;
    } else if (name == L"--answer") {
      const std::wstring answer = value;
      if (answer != L"key" && answer != L"break") return false;
      options->answer_with_break = answer == L"break";
    } else if (name == L"--break-on") {
      options->break_on = value;
    } else if (name == L"--break-by") {
      const std::wstring by = value;
      if (by == L"event") {
        options->break_by = Options::BreakBy::kEvent;
      } else if (by == L"key") {
        options->break_by = Options::BreakBy::kKey;
      } else if (by == L"thread") {
        options->break_by = Options::BreakBy::kThread;
      } else {
        return false;
      }
    } else if (name == L"--timeout") {
      options->timeout_ms = static_cast<DWORD>(std::wcstoul(value, nullptr, 10));
    } else {
      return false;
    }
  }
  if (argc - i < 2 || options->report.empty()) return false;
  options->directory = argv[i];
  options->command.assign(argv + i + 1, argv + argc);
  return true;
}

// The console's active screen buffer and its input, opened inheritable so
// the program gets them as its standard handles.
struct ConsoleHandles {
  HANDLE output = INVALID_HANDLE_VALUE;
  HANDLE input = INVALID_HANDLE_VALUE;
};

bool OpenConsole(ConsoleHandles* console) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  console->output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  console->input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  return console->output != INVALID_HANDLE_VALUE && console->input != INVALID_HANDLE_VALUE;
}

// Makes the buffer and its window 80 x 25, every cell a grey-on-black blank
// but the bottom row's text, the cursor at the top left; false when the
// console will not take that size.
bool PrepareScreen(HANDLE output, const std::wstring& bottom) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return false;
  // The window must fit in the buffer at every step.
  const SHORT width = info.srWindow.Right - info.srWindow.Left + 1;
  const SHORT height = info.srWindow.Bottom - info.srWindow.Top + 1;
  SMALL_RECT shrunk = {0, 0, static_cast<SHORT>((width < kColumns ? width : kColumns) - 1),
                       static_cast<SHORT>((height < kRows ? height : kRows) - 1)};
  SetConsoleWindowInfo(output, TRUE, &shrunk);
  if (!SetConsoleScreenBufferSize(output, {kColumns, kRows})) return false;
  SMALL_RECT window = {0, 0, kColumns - 1, kRows - 1};
  SetConsoleWindowInfo(output, TRUE, &window);
  if (!GetConsoleScreenBufferInfo(output, &info)) return false;
  if (info.dwSize.X != kColumns || info.dwSize.Y != kRows || info.srWindow.Left != 0 ||
      info.srWindow.Top != 0 || info.srWindow.Right != kColumns - 1 ||
      info.srWindow.Bottom != kRows - 1) {
    return false;
  }
  DWORD done = 0;
  FillConsoleOutputCharacterW(output, L' ', kColumns * kRows, {0, 0}, &done);
  FillConsoleOutputAttribute(output, kGreyOnBlack, kColumns * kRows, {0, 0}, &done);
  if (!bottom.empty()) {
    WriteConsoleOutputCharacterW(output, bottom.data(), static_cast<DWORD>(bottom.size()),
                                 {0, kRows - 1}, &done);
  }
  SetConsoleTextAttribute(output, kGreyOnBlack);
  return SetConsoleCursorPosition(output, {0, 0}) != 0;
}

// The window's cells, row by row.
struct Screen {
  std::vector<CHAR_INFO> cells = std::vector<CHAR_INFO>(kColumns * kRows);
  COORD cursor = {0, 0};  // from the window's top left
  bool read = false;
};

Screen ReadScreen(HANDLE output) {
  Screen screen;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return screen;
  SMALL_RECT region = info.srWindow;
  screen.read =
      ReadConsoleOutputW(output, screen.cells.data(), {kColumns, kRows}, {0, 0}, &region) != 0;
  screen.cursor = {static_cast<SHORT>(info.dwCursorPosition.X - info.srWindow.Left),
                   static_cast<SHORT>(info.dwCursorPosition.Y - info.srWindow.Top)};
  return screen;
}

// True when the window shows text, also when the text runs on from the
// end of one row to the start of the next.
bool Shows(const Screen& screen, const std::wstring& text) {
  if (!screen.read) return false;
  std::wstring all;
  for (const CHAR_INFO& cell : screen.cells) all += cell.Char.UnicodeChar;
  return all.find(text) != std::wstring::npos;
}

// Presses and releases a key on the console's keyboard.
bool PressKey(HANDLE input, WORD virtual_key, WORD scan_code, wchar_t character, DWORD control) {
  INPUT_RECORD records[2] = {};
  for (int i = 0; i < 2; ++i) {
    KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
    records[i].EventType = KEY_EVENT;
    key.bKeyDown = i == 0;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = virtual_key;
    key.wVirtualScanCode = scan_code;
    key.uChar.UnicodeChar = character;
    key.dwControlKeyState = control;
  }
  DWORD written = 0;
  return WriteConsoleInputW(input, records, 2, &written) && written == 2;
}

bool PressOrdinaryKey(HANDLE input) { return PressKey(input, 'K', 0x25, L'k', 0); }

std::string Milliseconds(ULONGLONG since) {
  return std::to_string(GetTickCount64() - since) + " ms";
}

// Lets the main thread run for about `microseconds`, then suspends it again.
void RunSlice(HANDLE thread, LONGLONG microseconds) {
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  const LONGLONG ticks = frequency.QuadPart * microseconds / 1000000;
  ResumeThread(thread);
  QueryPerformanceCounter(&start);
  do {
    QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < ticks);
  SuspendThread(thread);
}

bool SameCells(const Screen& a, const Screen& b) {
  for (size_t i = 0; i < a.cells.size(); ++i) {
    if (a.cells[i].Char.UnicodeChar != b.cells[i].Char.UnicodeChar ||
        a.cells[i].Attributes != b.cells[i].Attributes) {
      return false;
    }
  }
  return true;
}

// The console's state besides the cells that a program may change first.
struct ConsoleState {
  COORD cursor;
  DWORD output_mode = 0;
  DWORD input_mode = 0;
  UINT code_page = 0;
  bool operator==(const ConsoleState& other) const {
    return cursor.X == other.cursor.X && cursor.Y == other.cursor.Y &&
           output_mode == other.output_mode && input_mode == other.input_mode &&
           code_page == other.code_page;
  }
};

ConsoleState ReadState(const ConsoleHandles& console, const Screen& screen) {
  ConsoleState state;
  state.cursor = screen.cursor;
  GetConsoleMode(console.output, &state.output_mode);
  GetConsoleMode(console.input, &state.input_mode);
  state.code_page = GetConsoleOutputCP();
  return state;
}

// Runs the main thread in slices until the break text shows or the program
// ends; true when the text showed (the thread is then suspended). Once the
// program has changed anything on the console (a cell, the cursor, a mode,
// the code page) the slices are much shorter, so the thread gets little
// further while its first screen is being drawn.
bool RunInSlicesUntil(const PROCESS_INFORMATION& child, const ConsoleHandles& console,
                      const std::wstring& text, ULONGLONG deadline) {
  const Screen blank = ReadScreen(console.output);
  const ConsoleState initial = ReadState(console, blank);
  LONGLONG slice = kStartSliceMicroseconds;
  while (GetTickCount64() < deadline) {
    RunSlice(child.hThread, slice);
    const Screen now = ReadScreen(console.output);
    if (Shows(now, text)) return true;
    if (slice == kStartSliceMicroseconds &&
        (!SameCells(blank, now) || !(ReadState(console, now) == initial))) {
      slice = kDrawnSliceMicroseconds;
    }
    if (WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0) return false;
  }
  return false;
}

// Starts the console's break routine (kernelbase's CtrlRoutine, which calls
// the program's handlers) on a thread of the program's, as Windows delivers
// a Ctrl+C to each program on a console, and waits for it to end; the main
// thread stays held meanwhile. True when the routine ran to its end.
bool RunBreakRoutine(const PROCESS_INFORMATION& child, std::string* failure) {
  auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
  if (routine == nullptr) {
    *failure = "kernelbase.dll has no CtrlRoutine";
    return false;
  }
  HANDLE thread = CreateRemoteThread(child.hProcess, nullptr, 0, routine,
                                     reinterpret_cast<void*>(CTRL_C_EVENT), 0, nullptr);
  if (thread == nullptr) {
    *failure = "CreateRemoteThread failed with error " + std::to_string(GetLastError());
    return false;
  }
  const bool ended = WaitForSingleObject(thread, kRoutineWaitMs) == WAIT_OBJECT_0;
  if (!ended) *failure = "the routine did not end within " + std::to_string(kRoutineWaitMs) + " ms";
  CloseHandle(thread);
  return ended;
}

// Presses the break key while the main thread is held and the screen has
// settled, then lets the thread go on. A break by thread runs while the
// main thread stays held. Wine hands the other two (the console's
// GenerateConsoleCtrlEvent, a Ctrl+C key record) to the main thread as a
// signal, which starts the handler thread: the main thread then runs in
// short slices, each after a pause in which the rest of the program runs
// freely, until the screen changes (the break taken and shown, or the run
// gone on).
void PressBreak(const Options& options, const PROCESS_INFORMATION& child,
                const ConsoleHandles& console, ULONGLONG started, Outcome* outcome) {
  // What the main thread handed over before it was held may still be on its
  // way to the screen: the screen is left to settle first.
  Screen before = ReadScreen(console.output);
  for (int looks = 0; looks < kSettleLooks; ++looks) {
    Sleep(kSettleMs);
    Screen now = ReadScreen(console.output);
    if (SameCells(before, now)) break;
    before = now;
  }
  bool sent = false;
  switch (options.break_by) {
    case Options::BreakBy::kThread: {
      std::string failure;
      const bool ran = RunBreakRoutine(child, &failure);
      outcome->events.push_back(
          std::string("break as CtrlRoutine(CTRL_C_EVENT) on a thread of the program's ") +
          (ran ? "run to its end" : "not run: " + failure) + " at " + Milliseconds(started));
      ResumeThread(child.hThread);
      return;
    }
    case Options::BreakBy::kKey:
      sent = PressKey(console.input, 'C', 0x2e, L'\x03', LEFT_CTRL_PRESSED);
      outcome->events.push_back(std::string("break as a Ctrl+C key record ") +
                                (sent ? "written" : "not written") + " at " +
                                Milliseconds(started));
      break;
    case Options::BreakBy::kEvent:
      sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
      outcome->events.push_back(std::string("break as GenerateConsoleCtrlEvent(CTRL_C_EVENT) ") +
                                (sent ? "sent" : "failed") + " at " + Milliseconds(started));
      break;
  }
  int slices = 0;
  bool changed = false;
  while (sent && !changed && slices < kHandlerSlices) {
    Sleep(1);
    RunSlice(child.hThread, kHandlerSliceMicroseconds);
    ++slices;
    changed = !SameCells(before, ReadScreen(console.output));
  }
  outcome->events.push_back(std::string("the screen ") + (changed ? "changed" : "did not change") +
                            " after " + std::to_string(slices) + " slices of " +
                            std::to_string(kHandlerSliceMicroseconds) +
                            " us of the main thread, at " + Milliseconds(started));
  ResumeThread(child.hThread);
}

// Lets the program run to its end, answering the key prompt.
void RunFreely(const Options& options, const PROCESS_INFORMATION& child,
               const ConsoleHandles& console, ULONGLONG started, ULONGLONG deadline,
               Outcome* outcome) {
  DWORD initial_mode = 0;
  GetConsoleMode(console.input, &initial_mode);
  ULONGLONG prompt_seen = 0;
  ULONGLONG last_blind_key = 0;
  bool key_pressed = false;
  int blind_keys = 0;
  while (WaitForSingleObject(child.hProcess, kPollMs) == WAIT_TIMEOUT) {
    if (GetTickCount64() >= deadline) {
      outcome->timed_out = true;
      return;
    }
    if (options.key_on.empty() || key_pressed) continue;
    if (prompt_seen == 0) {
      if (!Shows(ReadScreen(console.output), options.key_on)) continue;
      prompt_seen = GetTickCount64();
      outcome->events.push_back("key prompt shown at " + Milliseconds(started));
    }
    DWORD mode = 0;
    if (GetConsoleMode(console.input, &mode) && (mode & ENABLE_LINE_INPUT) == 0 &&
        (initial_mode & ENABLE_LINE_INPUT) != 0) {
      if (options.answer_with_break) {
        key_pressed = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
        outcome->events.push_back(std::string("break as GenerateConsoleCtrlEvent(CTRL_C_EVENT) ") +
                                  (key_pressed ? "sent" : "failed") + " at the key wait at " +
                                  Milliseconds(started));
        continue;
      }
      key_pressed = PressOrdinaryKey(console.input);
      outcome->events.push_back("key pressed at the key wait (input out of line mode) at " +
                                Milliseconds(started));
      continue;
    }
    const ULONGLONG now = GetTickCount64();
    if (now - prompt_seen >= kBlindKeyStartMs && now - last_blind_key >= kBlindKeyEveryMs) {
      PressOrdinaryKey(console.input);
      last_blind_key = now;
      ++blind_keys;
    }
  }
  if (blind_keys > 0) {
    outcome->events.push_back(std::to_string(blind_keys) +
                              " keys pressed blind (the input mode never changed)");
  }
}

// The report, one JSON object:
//   {"started": bool, "exit": N or null, "timed_out": bool, "events": [...],
//    "cursor": [row, column] (from 1), "columns": 80, "rows": 25,
//    "text": [25 strings of 80 characters, UTF-8],
//    "attributes": [25 strings of 80 two-digit hex attributes]}
bool WriteReport(const Options& options, const Screen& screen, const Outcome& outcome) {
  std::string json = "{\"started\": ";
  json += outcome.started ? "true" : "false";
  json += ", \"exit\": ";
  json += outcome.started && !outcome.timed_out ? std::to_string(outcome.exit_code) : "null";
  json += ", \"timed_out\": ";
  json += outcome.timed_out ? "true" : "false";
  json += ", \"events\": [";
  for (size_t i = 0; i < outcome.events.size(); ++i) {
    json += (i ? ", " : "") + JsonString(outcome.events[i]);
  }
  json += "], \"cursor\": [" + std::to_string(screen.cursor.Y + 1) + ", " +
          std::to_string(screen.cursor.X + 1) + "]";
  json += ", \"columns\": " + std::to_string(kColumns) + ", \"rows\": " + std::to_string(kRows);
  std::string text = ", \"text\": [";
  std::string attributes = "], \"attributes\": [";
  for (SHORT row = 0; row < kRows; ++row) {
    std::wstring line;
    std::string hex;
    for (SHORT column = 0; column < kColumns; ++column) {
      const CHAR_INFO& cell = screen.cells[row * kColumns + column];
      line += cell.Char.UnicodeChar;
      char digits[8];
      std::snprintf(digits, sizeof digits, "%02x", cell.Attributes & 0xff);
      hex += digits;
    }
    text += (row ? ", " : "") + JsonString(Utf8(line));
    attributes += (row ? ", \"" : "\"") + hex + "\"";
  }
  json += text + attributes + "]}\n";
  FILE* file = _wfopen(options.report.c_str(), L"wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(json.data(), 1, json.size(), file) == json.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: console_cells --report FILE [--bottom TEXT] [--key-on TEXT] "
                 "[--answer key|break] [--break-on TEXT] [--break-by event|key|thread] "
                 "[--timeout MS] DIRECTORY PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  ConsoleHandles console;
  if (!OpenConsole(&console) || !PrepareScreen(console.output, options.bottom)) {
    std::fprintf(stderr, "console_cells: no console of 80 x 25 to be had (error %lu)\n",
                 GetLastError());
    return 2;
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = console.input;
  startup.hStdOutput = console.output;
  startup.hStdError = console.output;
  std::wstring command_line = CommandLine(options.command);
  PROCESS_INFORMATION child = {};
  Outcome outcome;
  const ULONGLONG started = GetTickCount64();
  const ULONGLONG deadline = started + options.timeout_ms;
  const bool slices = !options.break_on.empty();
  outcome.started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                   slices ? CREATE_SUSPENDED : 0, nullptr,
                                   options.directory.c_str(), &startup, &child) != 0;
  if (!outcome.started) {
    outcome.events.push_back("CreateProcessW failed with error " + std::to_string(GetLastError()));
  } else {
    // Set only now, so the program does not inherit it: the break is meant
    // for the program, not for this process.
    SetConsoleCtrlHandler(nullptr, TRUE);
    if (slices) {
      if (RunInSlicesUntil(child, console, options.break_on, deadline)) {
        outcome.events.push_back(Utf8(options.break_on) + " shown at " + Milliseconds(started));
        PressBreak(options, child, console, started, &outcome);
      } else {
        outcome.events.push_back(Utf8(options.break_on) + " never shown");
        ResumeThread(child.hThread);
      }
    }
    RunFreely(options, child, console, started, deadline, &outcome);
  }
  const Screen screen = ReadScreen(console.output);
  if (outcome.started) {
    if (outcome.timed_out) {
      TerminateProcess(child.hProcess, 1);
      WaitForSingleObject(child.hProcess, INFINITE);
    } else {
      GetExitCodeProcess(child.hProcess, &outcome.exit_code);
    }
    outcome.events.push_back("ended at " + Milliseconds(started));
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  if (!screen.read) outcome.events.push_back("the screen could not be read");
  if (!WriteReport(options, screen, outcome)) {
    std::fprintf(stderr, "console_cells: the report cannot be written\n");
    return 2;
  }
  return screen.read ? 0 : 2;
}
