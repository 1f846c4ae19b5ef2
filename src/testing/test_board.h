// TestBoard: for tests, a temporary board directory made the current
// directory (see TempDirectory), with a run context of a plain
// (non-terminal) console, the real file system of this build's OS over the
// calls given (by default the real ones; see this_os.h) wrapped in a
// FaultyFileSystem, and a FakeKeyboard.
#ifndef KESTREL_TESTING_TEST_BOARD_H_
#define KESTREL_TESTING_TEST_BOARD_H_

#include <memory>
#include <set>
#include <string>

#include "console/console.h"
#include "console/run_context.h"
#include "input/settings.h"
#include "input/user_table.h"
#include "platform/file_system.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_terminal.h"
#include "testing/faulty_file_system.h"
#include "testing/temp_directory.h"
#include "this_os.h"

namespace kestrel {

class TestBoard : public TempDirectory {
 public:
  // REQUIRES: calls outlives the board.
  explicit TestBoard(OsCalls* calls = &RealOsCalls()) : system_(NewOsFileSystem(calls, 60'000)) {
    ResetSettings();
    ResetUserTable();
  }
  ~TestBoard() {
    context_.reset();
    console_.reset();
  }

  // Installs the run context (a fresh console), for calling a stage directly.
  void StartRun() {
    context_.reset();  // a second run's context replaces the first's, not nests in it
    console_ = std::make_unique<Console>(&terminal_);
    context_ = std::make_unique<ScopedRunContext>(RunContext{console_.get(), &files_, &keyboard_});
  }

  // The names in the board's directory, the lock file of the TOPTEN pair
  // left out: a run keeps it there once it has started a replacement.
  std::set<std::string> EntriesButLock() const {
    std::set<std::string> names = Entries();
    names.erase(".TOPTEN.kestrel-lock");
    return names;
  }

  Console& console() { return *console_; }
  FakeTerminal& terminal() { return terminal_; }
  FaultyFileSystem& files() { return files_; }
  FakeKeyboard& keyboard() { return keyboard_; }

 private:
  std::unique_ptr<FileSystem> system_;
  FaultyFileSystem files_{system_.get()};
  FakeTerminal terminal_{/*smart=*/false};
  FakeKeyboard keyboard_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<ScopedRunContext> context_;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_TEST_BOARD_H_
