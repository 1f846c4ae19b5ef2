// TestBoard: for tests, a temporary board directory made the current
// directory, with a run context of a plain (non-terminal) console, the real
// POSIX file system wrapped in a FaultyFileSystem, and a FakeKeyboard.
#ifndef KESTREL_APP_TEST_BOARD_H_
#define KESTREL_APP_TEST_BOARD_H_

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "app/console.h"
#include "app/run_context.h"
#include "input/settings.h"
#include "input/user_table.h"
#include "platform/fake_keyboard.h"
#include "platform/fake_terminal.h"
#include "platform/faulty_file_system.h"
#include "platform/posix_platform.h"

namespace kestrel {

class TestBoard {
 public:
  TestBoard() {
    char pattern[] = "/tmp/kestrel-test-XXXXXX";
    root_ = mkdtemp(pattern);
    char* previous = getcwd(nullptr, 0);
    previous_ = previous;
    std::free(previous);
    if (chdir(root_.c_str()) != 0) std::abort();
    ResetSettings();
    ResetUserTable();
  }
  ~TestBoard() {
    context_.reset();
    console_.reset();
    if (chdir(previous_.c_str()) != 0) std::abort();
    std::string command = "rm -rf '" + root_ + "'";
    if (std::system(command.c_str()) != 0) std::abort();
  }

  // Writes a file below the board directory, making its directories.
  void Write(const std::string& relative, const std::string& bytes) {
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      mkdir(relative.substr(0, slash).c_str(), 0777);
    }
    std::ofstream(relative, std::ios::binary) << bytes;
  }

  // The bytes of a file below the board directory, or "<missing>".
  std::string Read(const std::string& relative) const {
    std::ifstream in(relative, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The names in the board directory.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    DIR* dir = opendir(".");
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
  }

  // Installs the run context, for calling a stage directly.
  void StartRun() {
    console_ = std::make_unique<Console>(&terminal_);
    context_ = std::make_unique<ScopedRunContext>(RunContext{console_.get(), &files_, &keyboard_});
  }

  Console& console() { return *console_; }
  FakeTerminal& terminal() { return terminal_; }
  FaultyFileSystem& files() { return files_; }
  FakeKeyboard& keyboard() { return keyboard_; }

 private:
  std::string root_;
  std::string previous_;
  std::unique_ptr<FileSystem> posix_ = NewPosixFileSystem();
  FaultyFileSystem files_{posix_.get()};
  FakeTerminal terminal_{/*smart=*/false};
  FakeKeyboard keyboard_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<ScopedRunContext> context_;
};

}  // namespace kestrel

#endif  // KESTREL_APP_TEST_BOARD_H_
