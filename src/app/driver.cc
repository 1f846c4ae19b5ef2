#include "app/driver.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bulletin/bulletin_writer.h"
#include "common/dos_colour.h"
#include "common/title.h"
#include "console/console.h"
#include "console/run_context.h"
#include "console/stop.h"
#include "input/configuration.h"
#include "input/settings.h"
#include "input/user_file.h"
#include "input/user_table.h"
#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "ranking/points.h"

namespace kestrel {

namespace {

constexpr int kExitComplete = 0;
// A fatal stop is a job that failed (a missing file, a bad bulletin name),
// so a scheduler must not see it as a success.
constexpr int kExitFatalStop = 1;
constexpr int kExitErrorStop = 255;
constexpr int kExitSignalBase = 128;
constexpr char kKeyPrompt[] = "Hit any key to return to system";
constexpr char kBreakText[] = "*Break*";
// The pause between the break message and the key wait, so a key still
// held down is not taken as the answer.
constexpr int kBreakPauseMilliseconds = 500;

constexpr char kOutOfMemory[] = "Out of memory";
constexpr char kWhileStarting[] = "while starting";
constexpr char kWhileEnding[] = "while showing the final screen";
// Memory held from the start and given back when memory runs out, so the
// message and the final screen can still be made.
constexpr size_t kReserveBytes = 64 * 1024;

// The message of an error stop and where it arose, in text that outlives
// the stop: the stop's own strings or fixed ones.
struct Failure {
  std::string_view error;
  std::string_view where;
};

// Writes one line, given in parts, straight to the terminal's output and
// with no memory to spare: what the run says when its console cannot.
void SayAtOnce(Terminal& terminal, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) terminal.WriteAtOnce(part);
  terminal.WriteAtOnce("\n");
}

// Started as root, the run goes on as the board's owner, before any file
// is opened.
void TakeBoardOwnersRights() {
  const Status status = Run().files->TakeBoardOwnersRights();
  if (!status.ok()) ThrowFatalStop(status.message());
}

// Runs the stages in their order, *where naming the one under way, so that
// memory running out is an error stop that names the stage it stopped.
void RunStages(const char** where) {
  const struct {
    void (*run)();
    const char* where;
  } stages[] = {{TakeBoardOwnersRights, "while taking the board owner's rights"},
                {ReadConfiguration, "while reading KESTREL.CFG"},
                {ReadUserFile, "while reading the user file"},
                {ComputePoints, "while scoring the callers"},
                {WriteBulletins, "while writing the bulletins"}};
  for (const auto& stage : stages) {
    *where = stage.where;
    stage.run();
  }
}

// Shows the error and, when someone may be watching, waits for a key. With
// no memory to show it on the console, the message goes straight out and
// *said_at_once is set.
int ShowErrorStop(Console& console, Terminal& terminal, Keyboard& keyboard, const Failure& failure,
                  bool* said_at_once) {
  if (console.cursor_column() != 1) console.Print("", true);
  console.Print(failure.error, false);
  console.Print(" ", false);
  console.Print(failure.where, true);
  if (console.IsInteractive()) {
    console.Print("", true);
    console.Print(kKeyPrompt, false);
  }
  try {
    console.FlushForKeyWait();
  } catch (const std::bad_alloc&) {
    SayAtOnce(terminal, {});
    SayAtOnce(terminal, {failure.error, " ", failure.where});
    *said_at_once = true;
  }
  if (console.IsInteractive()) {
    keyboard.DiscardTypeAhead();
    keyboard.WaitForKey();
    if (int signal = keyboard.TerminationSignal()) return kExitSignalBase + signal;
    console.Print("", true);
  }
  return kExitErrorStop;
}

int ShowBreak(Console& console, Terminal& terminal, Keyboard& keyboard) {
  keyboard.DiscardTypeAhead();
  console.Print(kBreakText, true);
  console.Print(kKeyPrompt, false);
  try {
    console.FlushForKeyWait();
  } catch (const std::bad_alloc&) {
    SayAtOnce(terminal, {});
    SayAtOnce(terminal, {kBreakText});
    SayAtOnce(terminal, {kKeyPrompt});
  }
  keyboard.Pause(kBreakPauseMilliseconds);
  keyboard.DiscardTypeAhead();
  keyboard.WaitForKey();
  // A termination signal during the wait ends the run just as promptly.
  if (int signal = keyboard.TerminationSignal()) return kExitSignalBase + signal;
  console.Print("", true);
  return kExitComplete;
}

}  // namespace

int RunKestrel(Terminal* terminal, FileSystem* files, Keyboard* keyboard) {
  ResetSettings();
  ResetUserTable();
  std::unique_ptr<char[]> reserve;
  std::unique_ptr<Console> screen;
  try {
    reserve = std::make_unique<char[]>(kReserveBytes);
    screen = std::make_unique<Console>(terminal);
  } catch (const std::bad_alloc&) {
    reserve.reset();
    SayAtOnce(*terminal, {kOutOfMemory, " ", kWhileStarting});
    // No console could be made to ask: the terminal is asked itself.
    if (!terminal->IsInteractive()) return kExitErrorStop;
    SayAtOnce(*terminal, {});
    SayAtOnce(*terminal, {kKeyPrompt});
    keyboard->DiscardTypeAhead();
    keyboard->WaitForKey();
    if (int signal = keyboard->TerminationSignal()) return kExitSignalBase + signal;
    return kExitErrorStop;
  }
  Console& console = *screen;
  ScopedRunContext context({&console, files, keyboard});

  int exit_code = kExitComplete;
  std::optional<ErrorStop> stop;
  const char* where = kWhileStarting;
  bool out_of_memory = false;
  try {
    console.Clear();
    console.SetColours(kLightGreen, kBlue);  // the banner's, kept for any message
    console.Print(std::string(kTitle) + " " + kCreditText, true);
    console.Flush();
    RunStages(&where);
  } catch (const FatalStop&) {
    exit_code = kExitFatalStop;
  } catch (ErrorStop& thrown) {
    stop = std::move(thrown);
  } catch (const BreakStop&) {
    exit_code = ShowBreak(console, *terminal, *keyboard);
  } catch (const TerminationStop& thrown) {
    exit_code = kExitSignalBase + thrown.signal;
  } catch (const std::bad_alloc&) {
    reserve.reset();
    out_of_memory = true;
  }
  std::optional<Failure> failure;
  if (stop) failure = Failure{stop->error, stop->where};
  if (out_of_memory) failure = Failure{kOutOfMemory, where};
  bool said_at_once = false;
  if (failure) exit_code = ShowErrorStop(console, *terminal, *keyboard, *failure, &said_at_once);
  try {
    console.Finish();
  } catch (const std::bad_alloc&) {
    reserve.reset();
    // The final screen is lost; its last words are not.
    if (!failure) {
      SayAtOnce(*terminal, {kOutOfMemory, " ", kWhileEnding});
    } else if (!said_at_once) {
      SayAtOnce(*terminal, {failure->error, " ", failure->where});
    }
  }
  return exit_code;
}

}  // namespace kestrel
