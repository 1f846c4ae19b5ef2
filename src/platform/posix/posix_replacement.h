// PosixReplacement: the POSIX Replacement. The new content goes to a
// hidden temporary file in the directory of the file it replaces; Finish
// flushes it and makes a second name for the old file (a hard link, or a
// copy where the file system has no hard links), so that Commit is one
// rename and Revert one rename back. Every name is taken relative to the
// locked directory's descriptor.
#ifndef KESTREL_PLATFORM_POSIX_POSIX_REPLACEMENT_H_
#define KESTREL_PLATFORM_POSIX_POSIX_REPLACEMENT_H_

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_descriptor.h"
#include "platform/posix/posix_locked_directory.h"

namespace kestrel {

class PosixReplacement : public Replacement {
 public:
  // Takes the temporary file open on fd, named temporary in dir, that is to
  // replace the entry name there; old_file is the status of the file it
  // replaces, or null when there is none.
  PosixReplacement(PosixCalls& calls, std::shared_ptr<LockedDirectory> dir, std::string name,
                   std::string temporary, Descriptor fd, const struct stat* old_file);
  ~PosixReplacement() override;

  Status Append(std::string_view bytes) override;
  Status Finish() override;
  Status Commit() override;
  Status Revert() override;
  Status Settle() override;

 private:
  Status WriteBuffer();
  Status WriteAll(int fd, std::string_view bytes);
  // Gives the old file the hidden second name backup_.
  Status KeepOldFile();
  Status CopyOldFile();
  // Moves the old file's second name to a visible one; the message says
  // where the old file is now.
  std::string KeepBackupVisible();
  void RemoveName(std::string* entry);

  PosixCalls& calls_;
  std::shared_ptr<LockedDirectory> dir_;
  const std::string name_;
  std::string temporary_;  // the new content's name until Commit
  std::string backup_;     // the old file's second name, while there is one
  Descriptor fd_;
  const bool had_old_file_;
  struct stat old_file_ = {};
  std::string buffer_;
  bool finished_ = false;
  bool committed_ = false;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_POSIX_REPLACEMENT_H_
