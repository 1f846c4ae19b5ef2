// Kestrel's entry point: the platform this build is for and one run of the
// command line. Memory running out before the run has its console is an
// error stop too, its line written straight to standard output.
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto files = kestrel::NewFileSystem();
    auto terminal = kestrel::NewTerminal();
    auto keyboard = kestrel::NewKeyboard();
    return kestrel::RunCommandLine(arguments, terminal.get(), files.get(), keyboard.get());
  } catch (const std::bad_alloc&) {
    kestrel::WriteStandardOutputDirectly("Out of memory while starting\n");
    return 255;
  }
}
