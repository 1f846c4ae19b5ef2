#include "platform/status.h"

#include <cerrno>
#include <string>

namespace kestrel {

namespace {

struct ErrnoText {
  int error_number;
  const char* text;
};

// Every errno POSIX lists for the file calls Kestrel makes (open, read,
// write, fsync, close, stat, rename, link, unlink, fchmod, fchown, flock,
// readdir), with a text fixed here rather than taken from the C library, so
// that an error stop reads the same on every system. A table, not a switch:
// some names share a value on one system and not on another.
constexpr ErrnoText kTexts[] = {
    {ENOENT, "File not found"},
    {ENOTDIR, "Path not found"},
    {EACCES, "Permission denied"},
    {EPERM, "Permission denied"},
    {EROFS, "Read-only file system"},
    {ENOSPC, "Disk full"},
#ifdef EDQUOT  // not in MinGW-w64
    {EDQUOT, "Disk full"},
#endif
    {EISDIR, "Is a directory"},
    {EMFILE, "Too many open files"},
    {ENFILE, "Too many open files"},
    {ENAMETOOLONG, "Path too long"},
    {ELOOP, "Too many symbolic links"},
    {EIO, "Device I/O error"},
    {EFBIG, "File too large"},
    {EINTR, "Interrupted"},
    {EAGAIN, "Resource temporarily unavailable"},
    {EWOULDBLOCK, "Resource temporarily unavailable"},
    {ENOMEM, "Out of memory"},
    {ENOBUFS, "Out of memory"},
    {EBADF, "Bad file handle"},
    {EEXIST, "File exists"},
    {ENOTEMPTY, "Directory not empty"},
    {EBUSY, "File in use"},
    {ETXTBSY, "File in use"},
    {EXDEV, "Not the same device"},
    {EMLINK, "Too many links"},
    {EINVAL, "Invalid argument"},
    {EOVERFLOW, "Value too large"},
    {ENXIO, "No such device"},
    {ENODEV, "No such device"},
    {ESPIPE, "Not a seekable file"},
    {EPIPE, "Broken pipe"},
    {ERANGE, "Out of range"},
    {EBADMSG, "Bad message"},
    {ENOLCK, "No locks available"},
    {EOPNOTSUPP, "Not supported"},
    {ENOTSUP, "Not supported"},
    {ENOSYS, "Not supported"},
    {EDEADLK, "Deadlock avoided"},
#ifdef ESTALE  // not in MinGW-w64
    {ESTALE, "Stale file handle"},
#endif
    {ETIMEDOUT, "Timed out"},
    {ECONNRESET, "Connection reset"},
    {ENOTCONN, "Not connected"},
    {ENETDOWN, "Network is down"},
    {ENETUNREACH, "Network unreachable"},
#ifdef ENOSR
    {ENOSR, "Out of memory"},
#endif
};

}  // namespace

Status Status::FromErrno(int error_number) {
  for (const ErrnoText& entry : kTexts) {
    if (entry.error_number == error_number) return Status(entry.text, error_number);
  }
  return Status("File system error " + std::to_string(error_number), error_number);
}

}  // namespace kestrel
