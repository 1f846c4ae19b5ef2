/*
 * Checks that Win32 error codes end up as the fixed texts users see. One test pins chosen codes to
 * their texts, another sweeps a range of codes for mappings that lead to no text, and the last
 * goes through the calling thread's last error. Together they tie the Win32 table to
 * Status::FromErrno, so a change on either side can fail here.
 */
#include "platform/windows/windows_status.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <string>

namespace kestrel {
namespace {

// A Win32 error shows the text its POSIX counterpart shows.
TEST(WindowsStatusTest, Win32ErrorsShowTheirPosixTexts) {
  const struct {
    DWORD error;
    const char* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "File not found"},
      {ERROR_PATH_NOT_FOUND, "Path not found"},
      {ERROR_INVALID_DRIVE, "Path not found"},
      {ERROR_BAD_NETPATH, "Path not found"},
      {ERROR_ACCESS_DENIED, "Permission denied"},
      {ERROR_PRIVILEGE_NOT_HELD, "Permission denied"},
      {ERROR_WRITE_PROTECT, "Read-only file system"},
      {ERROR_DISK_FULL, "Disk full"},
      {ERROR_HANDLE_DISK_FULL, "Disk full"},
      {1295, "Disk full"},  // a quota exceeded
      {ERROR_SHARING_VIOLATION, "File in use"},
      {ERROR_LOCK_VIOLATION, "File in use"},
      {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
      {ERROR_FILENAME_EXCED_RANGE, "Path too long"},
      {ERROR_CANT_RESOLVE_FILENAME, "Too many symbolic links"},
      {ERROR_CRC, "Device I/O error"},
      {ERROR_NOT_READY, "Device I/O error"},
      {ERROR_FILE_TOO_LARGE, "File too large"},
      {ERROR_INVALID_NAME, "Invalid argument"},
      {ERROR_NOT_SAME_DEVICE, "Not the same device"},
      {ERROR_OPERATION_ABORTED, "Interrupted"},
      {ERROR_INVALID_HANDLE, "Bad file handle"},
      {ERROR_NOT_ENOUGH_MEMORY, "Out of memory"},
      {ERROR_ALREADY_EXISTS, "File exists"},
      {ERROR_DIRECTORY, "Path not found"},
      {ERROR_NETNAME_DELETED, "Connection reset"},
      {99999, "File system error 99999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusFromWin32(c.error).message(), c.text) << c.error;
    // The expected text is worked out a second way, through the errno. An unmapped code has errno
    // 0 and falls back to the table's own text, as 99999 does with "File system error 99999".
    EXPECT_EQ(StatusFromWin32(c.error).message(),
              ErrnoForWin32Error(c.error) != 0
                  ? Status::FromErrno(ErrnoForWin32Error(c.error)).message()
                  : std::string(c.text))
        << c.error;
  }
}

// Every error of the table reaches a fixed text, never a number.
TEST(WindowsStatusTest, EveryMappedErrorHasAFixedText) {
  // Sweeping codes 0 to 15999 covers a newly mapped error in that range without a change to this
  // test.
  for (DWORD error = 0; error < 16000; ++error) {
    const int error_number = ErrnoForWin32Error(error);
    // 0 means the code has no POSIX counterpart, so its numbered text is expected and there is
    // nothing to check.
    if (error_number == 0) continue;
    EXPECT_EQ(Status::FromErrno(error_number).message().find("File system error"),
              std::string::npos)
        << error;
  }
  // The loop skips unmapped codes, so it would not notice whether success is mapped; this line
  // pins it to 0.
  EXPECT_EQ(ErrnoForWin32Error(ERROR_SUCCESS), 0);
}

TEST(WindowsStatusTest, LastErrorOfTheThread) {
  // The last error belongs to the thread and later Win32 calls may overwrite it, so it is set
  // right before it is read.
  SetLastError(ERROR_DISK_FULL);
  EXPECT_EQ(LastWin32Status().message(), "Disk full");
}

}  // namespace
}  // namespace kestrel
