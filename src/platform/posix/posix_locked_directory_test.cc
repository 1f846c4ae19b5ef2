/*
 * Replacements run through recording, failing system calls in a temporary directory check when the
 * directory is listed, cleaned up and flushed, and which failures reach the caller. The first two
 * tests replace a bulletin whole through ReplaceTopten and look at the outcome; the third takes
 * two replacements step by step through Append, Finish, Commit and Settle. The last drives
 * LockedDirectory itself on the real calls, taking the pair lock before it asks for a clean-up.
 */
#include "platform/posix/posix_locked_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_descriptor.h"
#include "platform/posix/posix_platform.h"
#include "platform/status.h"
#include "testing/posix/faulty_posix_calls.h"
#include "testing/replace_file.h"
#include "testing/temp_directory.h"

namespace kestrel {
namespace {

// The clean-up takes this name for a leftover of TOPTEN.BBS: the listed case below expects it
// gone.
constexpr char kLeftover[] = ".TOPTEN.BBS.kestrel-new-abcd1234";

// Replaces TOPTEN.BBS in the current directory with "new" through calls;
// the first failure's message, else "".
std::string ReplaceTopten(PosixCalls& calls) {
  // The file system ends with this call, and with it the locks it holds, before the caller looks
  // at the directory.
  auto files = NewPosixFileSystem(PosixFileSystemOptions{&calls, 300});
  return ReplaceFile(*files, "TOPTEN.BBS", "new");
}

TEST(PosixLockedDirectoryTest, ADirectoryThatCannotBeListedIsWrittenOnlyWhenNotAnError) {
  const struct {
    const char* what;
    int error;  // of the listing; 0 for none
    const char* message;
    bool leftover_stays;
  } cases[] = {
      {"listed", 0, "", false},
      // Written but not listed: nothing to clean up can be found.
      {"not listable", EACCES, "", true},
      {"an I/O error", EIO, "Device I/O error", true},
      {"no memory", ENOMEM, "Out of memory", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    dir.Write("TOPTEN.BBS", "old");
    dir.Write(kLeftover, "half-written");
    FaultyPosixCalls calls;
    if (c.error != 0) calls.FailEvery("ReadDirectory", c.error);
    EXPECT_EQ(ReplaceTopten(calls), c.message);
    EXPECT_EQ(std::count(calls.calls().begin(), calls.calls().end(), "ReadDirectory"), 1);
    // An empty message means the run went through. With EIO the clean-up fails before the rename,
    // so the old text must still be there; with EACCES the new text is in place though the
    // leftover stays.
    EXPECT_EQ(dir.Read("TOPTEN.BBS"), c.message[0] == '\0' ? "new" : "old");
    EXPECT_EQ(dir.Entries().count(kLeftover), c.leftover_stays ? 1u : 0u);
  }
}

TEST(PosixLockedDirectoryTest, TheDirectoryIsFlushedAfterTheRenameAndItsFailureReported) {
  const struct {
    const char* what;
    int error;
    const char* message;
  } cases[] = {
      {"flushed", 0, ""},
      {"an I/O error", EIO, "Device I/O error flushing the directory"},
      {"disk full", ENOSPC, "Disk full flushing the directory"},
      // A file system that cannot flush a directory: as good as flushed.
      {"no directory flush", EINVAL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    dir.Write("TOPTEN.BBS", "old");
    FaultyPosixCalls calls;
    // The first flush is the new file's, the second the directory's.
    if (c.error != 0) calls.FailFrom("Fsync", 2, c.error);
    EXPECT_EQ(ReplaceTopten(calls), c.message);
    const std::vector<std::string>& made = calls.calls();
    // Counting starts at the rename, which leaves out the new file's own flush: a flush made
    // before the rename could not put the new name on the disk.
    const auto rename = std::find(made.begin(), made.end(), "RenameAt");
    ASSERT_NE(rename, made.end());
    EXPECT_EQ(std::count(rename, made.end(), "Fsync"), 1);
    // The new file stays in place whatever the flush gave.
    EXPECT_EQ(dir.Read("TOPTEN.BBS"), "new");
  }
}

TEST(PosixLockedDirectoryTest, ThePairIsFlushedOnceForBothRenames) {
  TempDirectory dir;
  dir.Write("TOPTEN.BBS", "old");
  FaultyPosixCalls calls;
  {
    auto files = NewPosixFileSystem(PosixFileSystemOptions{&calls, 300});
    std::unique_ptr<Replacement> bbs, ans;
    ASSERT_TRUE(files->CreateReplacement("TOPTEN.BBS", nullptr, &bbs).ok());
    ASSERT_TRUE(files->CreateReplacement("TOPTEN.ANS", nullptr, &ans).ok());
    for (Replacement* replacement : {bbs.get(), ans.get()}) {
      ASSERT_TRUE(replacement->Append("new").ok());
      ASSERT_TRUE(replacement->Finish().ok());
    }
    ASSERT_TRUE(bbs->Commit().ok());
    ASSERT_TRUE(ans->Commit().ok());
    const size_t before = calls.calls().size();
    ASSERT_TRUE(bbs->Settle().ok());
    ASSERT_TRUE(ans->Settle().ok());
    const std::vector<std::string> settled(calls.calls().begin() + before, calls.calls().end());
    // Both replacements work on one shared directory, so the first Settle flushes for the two
    // renames and the second has nothing left to flush; a flush each would count 2.
    EXPECT_EQ(std::count(settled.begin(), settled.end(), "Fsync"), 1);
  }
  EXPECT_EQ(dir.Read("TOPTEN.BBS"), "new");
  EXPECT_EQ(dir.Read("TOPTEN.ANS"), "new");
}

TEST(PosixLockedDirectoryTest, AClaimedHiddenNameIsLeftUntilReleased) {
  TempDirectory dir;
  dir.Write(kLeftover, "in use");
  PosixCalls& calls = RealPosixCalls();
  std::shared_ptr<LockedDirectory> locked;
  ASSERT_TRUE(
      LockedDirectory::Open(
          calls, Descriptor(&calls, open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), "", &locked)
          .ok());
  // RemoveLeftovers needs the pair lock held; taking it also makes .TOPTEN.kestrel-lock, which the
  // last check finds.
  ASSERT_TRUE(locked->LockPairOf("TOPTEN.BBS", 0600, LockWait{}).ok());
  locked->Claim(kLeftover);
  ASSERT_TRUE(locked->RemoveLeftovers("TOPTEN.BBS", nullptr).ok());
  EXPECT_EQ(dir.Read(kLeftover), "in use");
  locked->Release(kLeftover);
  ASSERT_TRUE(locked->RemoveLeftovers("TOPTEN.BBS", nullptr).ok());
  // The clean-up leaves the lock file alone, though its name is hidden too and begins with
  // .TOPTEN.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{".TOPTEN.kestrel-lock"}));
}

}  // namespace
}  // namespace kestrel
