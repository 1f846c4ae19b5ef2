// The driver: runs one whole Kestrel job on the given platform and says
// how the process ends.
#ifndef KESTREL_APP_DRIVER_H_
#define KESTREL_APP_DRIVER_H_

#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace kestrel {

// Clears the console, shows the banner, runs the stages in their order and
// makes whatever stop ends the run. Returns the exit code: 0 after a
// complete run or a break; 1 after a fatal stop; 255 after an error stop;
// 128 plus the signal number after SIGTERM or SIGHUP. Memory running out
// anywhere is an error stop ("Out of memory while ..."), its line written
// straight to the terminal's output when the console cannot show it.
// REQUIRES: the three services outlive the call.
int RunKestrel(Terminal* terminal, FileSystem* files, Keyboard* keyboard);

}  // namespace kestrel

#endif  // KESTREL_APP_DRIVER_H_
