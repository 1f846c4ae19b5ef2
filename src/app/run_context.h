// The run's process-wide services: the console the stages print on and
// the platform they reach files and the keyboard through. The driver
// installs them for the length of one run.
#ifndef KESTREL_APP_RUN_CONTEXT_H_
#define KESTREL_APP_RUN_CONTEXT_H_

#include <string>

#include "app/console.h"
#include "platform/file_system.h"
#include "platform/keyboard.h"

namespace kestrel {

struct RunContext {
  Console* console;
  FileSystem* files;
  Keyboard* keyboard;
};

// The services of the run in progress. REQUIRES: a ScopedRunContext is alive.
RunContext& Run();

// Installs services for its lifetime.
class ScopedRunContext {
 public:
  explicit ScopedRunContext(const RunContext& context);
  ~ScopedRunContext();
  ScopedRunContext(const ScopedRunContext&) = delete;
  ScopedRunContext& operator=(const ScopedRunContext&) = delete;

 private:
  RunContext* previous_;
  RunContext context_;
};

// Between two steps of work: throws TerminationStop when SIGTERM or SIGHUP
// arrived, BreakStop when the break key was pressed.
void PollForStop();

// Prints the message at the cursor in the current colours with a line end
// and throws FatalStop.
[[noreturn]] void MakeFatalStop(const std::string& message);

// Throws ErrorStop for the error and where it arose.
[[noreturn]] void MakeErrorStop(const std::string& error, const std::string& where);

}  // namespace kestrel

#endif  // KESTREL_APP_RUN_CONTEXT_H_
