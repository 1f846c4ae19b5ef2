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

}  // namespace kestrel

#endif  // KESTREL_CONSOLE_RUN_CONTEXT_H_
