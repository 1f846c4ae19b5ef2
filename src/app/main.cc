// Kestrel's entry point: the platform this build is for and one run of the
// command line.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto files = kestrel::NewFileSystem();
  auto terminal = kestrel::NewTerminal();
  auto keyboard = kestrel::NewKeyboard();
  return kestrel::RunCommandLine(arguments, terminal.get(), files.get(), keyboard.get());
}
