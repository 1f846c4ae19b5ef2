// Bulletin: one output file, the .BBS (plain) or the .ANS (colour)
// bulletin, written beside its final name and put in place only on Commit.
// Every failure of the file system is the error stop with the bulletin's
// name (a break or termination that interrupted the call stops the run as
// such); a bulletin destroyed before Commit leaves the old file as it was.
#ifndef KESTREL_BULLETIN_BULLETIN_H_
#define KESTREL_BULLETIN_BULLETIN_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace kestrel {

class Bulletin {
 public:
  // Starts the new content of the named file (a DOS path); notices hear
  // of a long wait for another run and of old files kept.
  Bulletin(std::string file_name, ReplacementNotices* notices);
  ~Bulletin();
  Bulletin(const Bulletin&) = delete;
  Bulletin& operator=(const Bulletin&) = delete;

  // Appends the bytes unchanged.
  void Write(std::string_view bytes);
  // Appends the text and the line end CR LF.
  void WriteLine(std::string_view text);
  // Writes everything through to the disk and closes the file.
  void Finish();
  // Puts the finished file in place of the old one in one step.
  // REQUIRES: Finish was called.
  void Commit();
  // Commit once more after it failed; true when the file is now in place.
  // REQUIRES: Finish was called.
  bool RetryCommit();
  // Puts the old file back after a Commit; "" when it is back, else what
  // became of it (for the error stop's message). REQUIRES: Commit succeeded.
  std::string Revert();
  // Makes the commit durable; a failure, memory running out included, is
  // an error stop that says the new bulletins are in place.
  // REQUIRES: Commit succeeded.
  void Settle();

 private:
  [[noreturn]] void Fail(const Status& status, const char* action);

  std::string file_name_;
  // Where a failure of Settle arose, made in advance so that it needs no
  // memory once the new file is in place.
  std::string settled_where_;
  std::unique_ptr<Replacement> replacement_;
};

}  // namespace kestrel

#endif  // KESTREL_BULLETIN_BULLETIN_H_
