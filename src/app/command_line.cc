#include "app/command_line.h"

#include "app/driver.h"
#include "common/version.h"

namespace kestrel {

const char kUsageText[] =
    "Usage: kestrel\n"
    "\n"
    "Kestrel writes the top-ten caller bulletins of a bulletin-board system.\n"
    "Run it in the board's directory, from the board's nightly event. It takes\n"
    "no arguments and asks nothing.\n"
    "\n"
    "Files:\n"
    "  KESTREL.CFG             read: the operator's name, the system directory,\n"
    "                          the bulletins' base name and three weights\n"
    "  <system>MWORK\\USERS.DAT read only: the board's user file\n"
    "  <name>.BBS, <name>.ANS  written: the plain and the ANSI colour bulletin,\n"
    "                          replaced together once both are complete\n"
    "\n"
    "Exit codes:\n"
    "  0        a complete run, or the break key (Ctrl+C)\n"
    "  1        a missing KESTREL.CFG or user file, or a bad bulletin name\n"
    "  255      an error stop; the message says what failed and where\n"
    "  128 + n  ended by signal n; no bulletin changed\n"
    "\n"
    "  -h, --help   show this text\n"
    "  --version    show the version and the licence\n"
    "\n"
    "See kestrel(1).\n";

const char kVersionText[] =
    "Kestrel " KESTREL_VERSION
    "\n"
    "Copyright (c) 2026 the Kestrel authors\n"
    "MIT License: free to use, copy, modify, merge, publish, distribute,\n"
    "sublicense and sell, provided the copyright notice and the permission\n"
    "notice are kept. There is NO WARRANTY, to the extent permitted by law.\n";

int RunCommandLine(const std::vector<std::string>& arguments, Terminal* terminal, FileSystem* files,
                   Keyboard* keyboard) {
  const std::string first = arguments.empty() ? "" : arguments.front();
  const char* text = first == "--help" || first == "-h" ? kUsageText
                     : first == "--version"             ? kVersionText
                                                        : nullptr;
  if (text == nullptr) return RunKestrel(terminal, files, keyboard);
  terminal->Write(text);
  terminal->Flush();
  return 0;
}

}  // namespace kestrel
