// Kestrel's entry point: the POSIX platform and one run of the driver.
#include "app/driver.h"
#include "platform/posix_platform.h"

int main() {
  auto files = kestrel::NewPosixFileSystem();
  auto terminal = kestrel::NewPosixTerminal();
  auto keyboard = kestrel::NewPosixKeyboard();
  return kestrel::RunKestrel(terminal.get(), files.get(), keyboard.get());
}
