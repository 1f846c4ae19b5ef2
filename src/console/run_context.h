// The run's process-wide services: the console the stages print on and
// the platform they reach files and the keyboard through. The driver
// installs them for the length of one run.
#ifndef KESTREL_CONSOLE_RUN_CONTEXT_H_
#define KESTREL_CONSOLE_RUN_CONTEXT_H_

namespace kestrel {

class Console;
class FileSystem;
class Keyboard;

struct RunContext {
  Console* console;
  FileSystem* files;
  Keyboard* keyboard;
};

namespace run_context_internal {
// The services ScopedRunContext installed last, read inline by Run: the
// run asks for them at every pass.
extern RunContext* current;
}  // namespace run_context_internal

// The services of the run in progress. REQUIRES: a ScopedRunContext is alive.
inline RunContext& Run() { return *run_context_internal::current; }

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

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_RUN_CONTEXT_H_
