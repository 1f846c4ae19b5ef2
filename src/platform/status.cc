#include "platform/status.h"

#include <cerrno>
#include <string>

namespace kestrel {

// The texts are fixed here rather than taken from the C library, so that an
// error stop reads the same on every system.
Status Status::FromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return Error("File not found");
    case ENOTDIR:
      return Error("Path not found");
    case EACCES:
    case EPERM:
      return Error("Permission denied");
    case EROFS:
      return Error("Read-only file system");
    case ENOSPC:
    case EDQUOT:
      return Error("Disk full");
    case EISDIR:
      return Error("Is a directory");
    case EMFILE:
    case ENFILE:
      return Error("Too many open files");
    case ENAMETOOLONG:
      return Error("Path too long");
    case ELOOP:
      return Error("Too many symbolic links");
    case EIO:
      return Error("Device I/O error");
    default:
      return Error("File system error " + std::to_string(error_number));
  }
}

}  // namespace kestrel
