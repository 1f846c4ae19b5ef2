// BulletinNotices: what the file system tells while the bulletins'
// replacements start, shown on the run's console. A long wait for another
// run shows a line on a row of its own, and once the wait is over the row
// is put back exactly as it was, so the final screen (and a piped run's
// log) is as without the wait. Notes (an old bulletin kept under a visible
// name) are kept until PrintNotes shows them as lines of their own.
#ifndef KESTREL_BULLETIN_BULLETIN_NOTICES_H_
#define KESTREL_BULLETIN_BULLETIN_NOTICES_H_

#include <string>
#include <vector>

#include "console/console.h"
#include "platform/file_system.h"

namespace kestrel {

// The line shown while a run waits for another to finish with dos_path.
std::string WaitLineText(const std::string& dos_path);

class BulletinNotices : public ReplacementNotices {
 public:
  // Shows the wait line on console row wait_row of the run.
  explicit BulletinNotices(int wait_row) : wait_row_(wait_row) {}

  void WaitStarted(const std::string& dos_path) override;
  void WaitEnded() override;
  void Note(const std::string& text) override;

  // Prints the notes so far, each on a line of its own from the cursor (at
  // column 1), and forgets them.
  void PrintNotes();

 private:
  const int wait_row_;
  bool waiting_ = false;
  Console::SavedRow saved_;
  std::vector<std::string> notes_;
};

}  // namespace kestrel

#endif  // KESTREL_BULLETIN_BULLETIN_NOTICES_H_
