#include "console/stop.h"

#include <cerrno>

#include "console/console.h"
#include "console/run_context.h"
#include "platform/keyboard.h"

namespace kestrel {

void PollForStop() {
  Keyboard& keyboard = *Run().keyboard;
  if (!keyboard.StopMayWait()) return;
  if (int signal = keyboard.TerminationSignal()) throw TerminationStop{signal};
  if (keyboard.TakeBreak()) throw BreakStop{};
}

void ThrowFatalStop(const std::string& message) {
  Run().console->Print(message, /*line_end=*/true);
  throw FatalStop{};
}

void ThrowErrorStop(const std::string& error, const std::string& where) {
  throw ErrorStop{error, where};
}

void ThrowFailedCallStop(const Status& status, const std::string& where) {
  // An interrupted call with no stop left to take (the break already
  // taken) is a failure like any other.
  if (status.error_number() == EINTR) PollForStop();
  ThrowErrorStop(status.message(), where);
}

}  // namespace kestrel
