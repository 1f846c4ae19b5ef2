#include "app/driver.h"

#include <exception>
#include <new>
#include <string>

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
// The pause between the break message and the key wait, so a key still
// held down is not taken as the answer.
constexpr int kBreakPauseMilliseconds = 500;

// Started as root, the run goes on as the board's owner, before any file
// is opened.
void TakeBoardOwnersRights() {
  const Status status = Run().files->TakeBoardOwnersRights();
  if (!status.ok()) MakeFatalStop(status.message());
}

// Runs the stages in their order; memory running out is an error stop
// that names the stage it stopped.
void RunStages() {
  const struct {
    void (*run)();
    const char* where;
  } stages[] = {{TakeBoardOwnersRights, "while taking the board owner's rights"},
                {ReadConfiguration, "while reading KESTREL.CFG"},
                {ReadUserFile, "while reading the user file"},
                {ComputePoints, "while scoring the callers"},
                {WriteBulletins, "while writing the bulletins"}};
  for (const auto& stage : stages) {
    try {
      stage.run();
    } catch (const std::bad_alloc&) {
      throw ErrorStop{"Out of memory", stage.where};
    }
  }
}

// Shows the error and, when someone may be watching, waits for a key.
int ShowErrorStop(Console& console, Terminal& terminal, Keyboard& keyboard, const ErrorStop& stop) {
  if (console.cursor_column() != 1) console.Print("", true);
  console.Print(stop.error + " " + stop.where, true);
  if (terminal.IsInteractive()) {
    console.Print("", true);
    console.Print(kKeyPrompt, false);
    console.Flush();
    keyboard.DiscardTypeAhead();
    keyboard.WaitForKey();
    if (int signal = keyboard.TerminationSignal()) return kExitSignalBase + signal;
    console.Print("", true);
  }
  return kExitErrorStop;
}

int ShowBreak(Console& console, Keyboard& keyboard) {
  keyboard.DiscardTypeAhead();
  console.Print("*Break*", true);
  console.Print(kKeyPrompt, false);
  console.Flush();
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
  Console console(terminal);
  ScopedRunContext context({&console, files, keyboard});

  int exit_code = kExitComplete;
  try {
    console.Clear();
    console.SetColours(kLightGreen, kBlue);  // the banner's, kept for any message
    console.Print(std::string(kTitle) + " " + kCreditText, true);
    console.Flush();
    RunStages();
  } catch (const FatalStop&) {
    exit_code = kExitFatalStop;
  } catch (const ErrorStop& stop) {
    exit_code = ShowErrorStop(console, *terminal, *keyboard, stop);
  } catch (const BreakStop&) {
    exit_code = ShowBreak(console, *keyboard);
  } catch (const TerminationStop& stop) {
    exit_code = kExitSignalBase + stop.signal;
  }
  console.Finish();
  return exit_code;
}

}  // namespace kestrel
