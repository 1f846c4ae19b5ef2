// Kestrel's entry point: the POSIX platform and one run of the command line.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto files = kestrel::NewPosixFileSystem();
  auto terminal = kestrel::NewPosixTerminal();
  auto keyboard = kestrel::NewPosixKeyboard();
  return kestrel::RunCommandLine(arguments, terminal.get(), files.get(), keyboard.get());
}
