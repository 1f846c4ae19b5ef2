// The ways a run ends early. A stop is thrown by the stage that makes it
// and caught by the driver, which finishes the screen, lets open files be
// cleaned up on the way and returns the exit code; no stage exits itself.
#ifndef KESTREL_CONSOLE_STOP_H_
#define KESTREL_CONSOLE_STOP_H_

#include <string>

#include "platform/status.h"

namespace kestrel {

// A failure the system tests itself; its message is already on the
// screen. Exit code 1.
struct FatalStop {};

// A failure no stage tests: the error's message (for example "Overflow")
// and where it arose (for example "while reading KESTREL.CFG"). Exit code 255.
struct ErrorStop {
  std::string error;
  std::string where;
};

// The break key was pressed. Exit code 0 after the key wait.
struct BreakStop {};

// SIGTERM or SIGHUP arrived. Exit code 128 plus the signal number.
struct TerminationStop {
  int signal;
};

// Between two steps of work: throws TerminationStop when SIGTERM or SIGHUP
// arrived, BreakStop when the break key was pressed.
// REQUIRES: a run context is installed.
void PollForStop();

// Prints the message at the cursor in the current colours with a line end
// and throws FatalStop. REQUIRES: a run context is installed.
[[noreturn]] void ThrowFatalStop(const std::string& message);

// Throws ErrorStop for the error and where it arose.
[[noreturn]] void ThrowErrorStop(const std::string& error, const std::string& where);

// Throws the stop a platform call that failed with status ends the run
// with: for a call cut short by the break or a termination (EINTR) that
// stop, for any other failure the ErrorStop of its message and where.
// REQUIRES: !status.ok(); a run context is installed.
[[noreturn]] void ThrowFailedCallStop(const Status& status, const std::string& where);

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_STOP_H_
