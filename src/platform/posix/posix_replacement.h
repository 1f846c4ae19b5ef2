// PosixReplacement: the POSIX Replacement, a ReplacementCore on POSIX
// steps. The new content goes to a hidden temporary file in the directory
// of the file it replaces; the old file's second name is a hard link, or a
// copy where the file system has no hard links. Every name is taken
// relative to the locked directory's descriptor and claimed there while
// the replacement uses it, so that the clean-up of killed runs' files
// leaves it alone; the directory is flushed once after the visible names
// changed.
#ifndef KESTREL_PLATFORM_POSIX_POSIX_REPLACEMENT_H_
#define KESTREL_PLATFORM_POSIX_POSIX_REPLACEMENT_H_

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_descriptor.h"
#include "platform/posix/posix_locked_directory.h"
#include "platform/replacement_core.h"

namespace kestrel {

class PosixReplacement : public ReplacementCore {
 public:
  // Takes the temporary file open on fd, named temporary in dir, that is to
  // replace the entry name there; old_file is the status of the file it
  // replaces, or null when there is none.
  PosixReplacement(PosixCalls& calls, std::shared_ptr<LockedDirectory> dir, std::string name,
                   std::string temporary, Descriptor fd, const struct stat* old_file);
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_POSIX_REPLACEMENT_H_
