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
      {EDQUOT, "Disk full"},
      {EISDIR, "Is a directory"},
      {EMFILE, "Too many open files"},
      {ENFILE, "Too many open files"},
      {ENAMETOOLONG, "Path too long"},
      {ELOOP, "Too many symbolic links"},
      {EIO, "Device I/O error"},
      {EXDEV, "File system error " + std::to_string(EXDEV)},
      {ESTALE, "File system error " + std::to_string(ESTALE)},
  };
  for (const auto& [error_number, message] : cases) {
    Status status = Status::FromErrno(error_number);
    EXPECT_FALSE(status.ok()) << error_number;
    EXPECT_EQ(status.message(), message) << error_number;
  }
}

}  // namespace
}  // namespace kestrel
