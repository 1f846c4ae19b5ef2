/*
 * Keeps one process-wide pointer to the current services; each scope saves the pointer it replaces
 * and puts it back, so nested scopes must end in reverse order.
 */
#include "app/run_context.h"

#include "app/stop.h"

namespace kestrel {

namespace {
RunContext* current = nullptr;
}  // namespace

RunContext& Run() { return *current; }

ScopedRunContext::ScopedRunContext(const RunContext& context)
    : previous_(current), context_(context) {
  current = &context_;
}

ScopedRunContext::~ScopedRunContext() { current = previous_; }

void PollForStop() {
  Keyboard& keyboard = *Run().keyboard;
  // The signal is tested first, so a termination wins over a break that is also pending.
  if (int signal = keyboard.TerminationSignal()) throw TerminationStop{signal};
  if (keyboard.TakeBreak()) throw BreakStop{};
}

void MakeFatalStop(const std::string& message) {
  Run().console->Print(message, /*line_end=*/true);
  throw FatalStop{};
}

void MakeErrorStop(const std::string& error, const std::string& where) {
  throw ErrorStop{error, where};
}

}  // namespace kestrel
