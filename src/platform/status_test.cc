#include "platform/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

namespace kestrel {
namespace {

TEST(StatusTest, OkAndErrorCarryTheirMessage) {
  EXPECT_TRUE(Status::OK().ok());
  EXPECT_EQ(Status::OK().message(), "");
  Status error = Status::Error("Disk full");
  EXPECT_FALSE(error.ok());
  EXPECT_EQ(error.message(), "Disk full");
}

TEST(StatusTest, FromErrnoUsesFixedTexts) {
  const std::pair<int, std::string> cases[] = {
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
      {EXDEV, "Not the same device"},
#ifdef ESTALE  // not in MinGW-w64
      {ESTALE, "Stale file handle"},
#endif
      {EINTR, "Interrupted"},
      {EAGAIN, "Resource temporarily unavailable"},
      {ENOMEM, "Out of memory"},
      {EFBIG, "File too large"},
      {EBADF, "Bad file handle"},
      {EBUSY, "File in use"},
      {EMLINK, "Too many links"},
      {ENOLCK, "No locks available"},
      {EOPNOTSUPP, "Not supported"},
      {ENOTSUP, "Not supported"},
      {EWOULDBLOCK, "Resource temporarily unavailable"},
      {12345, "File system error 12345"},
  };
  for (const auto& [error_number, message] : cases) {
    Status status = Status::FromErrno(error_number);
    EXPECT_FALSE(status.ok()) << error_number;
    EXPECT_EQ(status.message(), message) << error_number;
  }
}

// No errno that the file calls can give falls through to a number.
TEST(StatusTest, EveryErrnoOfTheFileCallsHasAText) {
  const int listed[] = {
      EACCES,       EAGAIN,      EBADF,       EBADMSG,  EBUSY,   ECONNRESET, EDEADLK, EEXIST,
      EFBIG,        EINTR,       EINVAL,      EIO,      EISDIR,  ELOOP,      EMFILE,  EMLINK,
      ENAMETOOLONG, ENETDOWN,    ENETUNREACH, ENFILE,   ENOBUFS, ENODEV,     ENOENT,  ENOLCK,
      ENOMEM,       ENOSPC,      ENOSYS,      ENOTCONN, ENOTDIR, ENOTEMPTY,  ENOTSUP, ENXIO,
      EOPNOTSUPP,   EOVERFLOW,   EPERM,       EPIPE,    ERANGE,  EROFS,      ESPIPE,  ETIMEDOUT,
      ETXTBSY,      EWOULDBLOCK, EXDEV,
#ifdef EDQUOT  // neither is in MinGW-w64
      EDQUOT,       ESTALE,
#endif
  };
  for (int error_number : listed) {
    const std::string message = Status::FromErrno(error_number).message();
    EXPECT_EQ(message.find("File system error"), std::string::npos) << error_number;
    EXPECT_FALSE(message.empty()) << error_number;
  }
}

}  // namespace
}  // namespace kestrel
