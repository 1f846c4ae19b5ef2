// The command line: Kestrel takes no arguments, but answers --help, -h and
// --version as the first one, as an operator trying it out expects, without
// touching a file. Every other argument is ignored, so a nightly event that
// passes one still runs the job.
#ifndef KESTREL_APP_COMMAND_LINE_H_
#define KESTREL_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace kestrel {

// The usage text --help and -h print.
extern const char kUsageText[];
// The version and licence text --version prints.
extern const char kVersionText[];

// Prints the usage or the version text on the terminal when the first
// argument asks for it and returns 0; otherwise runs the whole job and
// returns its exit code. arguments excludes the program's name.
// REQUIRES: the three services outlive the call.
int RunCommandLine(const std::vector<std::string>& arguments, Terminal* terminal, FileSystem* files,
                   Keyboard* keyboard);

}  // namespace kestrel

#endif  // KESTREL_APP_COMMAND_LINE_H_
