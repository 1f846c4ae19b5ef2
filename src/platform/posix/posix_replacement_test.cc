// The POSIX replacement's own steps, with system calls failed: the old
// file's second name (a hard link, or a copy without hard links) and the
// visible name it is kept under when it cannot be put back.
#include "platform/posix/posix_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/posix/posix_platform.h"
#include "testing/posix/faulty_posix_calls.h"
#include "testing/revert_text.h"
#include "testing/temp_directory.h"

namespace kestrel {
namespace {

class PosixReplacementTest : public ::testing::Test {
 protected:
  // A replacement of TOPTEN.BBS with "new bulletin", committed.
  std::unique_ptr<Replacement> Committed() {
    std::unique_ptr<Replacement> replacement;
    EXPECT_TRUE(files_->CreateReplacement("TOPTEN.BBS", nullptr, &replacement).ok());
    if (replacement == nullptr) return nullptr;
    EXPECT_TRUE(replacement->Append("new bulletin").ok());
    EXPECT_TRUE(replacement->Finish().ok());
    EXPECT_TRUE(replacement->Commit().ok());
    return replacement;
  }

  TempDirectory dir_;
  FaultyPosixCalls calls_;
  std::unique_ptr<FileSystem> files_ = NewPosixFileSystem(PosixFileSystemOptions{&calls_});
};

// With or without hard links, a revert after the commit brings back the
// old bulletin whole, with its mode, and leaves no second name.
TEST_F(PosixReplacementTest, RevertBringsBackALargeOldBulletinWhole) {
  const std::string old = LargeOldBulletin();
  for (bool links : {true, false}) {
    SCOPED_TRACE(links ? "hard links" : "no hard links");
    calls_.ClearFailures();
    if (!links) calls_.FailEvery("LinkAt", EPERM);
    dir_.Write("TOPTEN.BBS", old);
    ASSERT_EQ(chmod("TOPTEN.BBS", 0640), 0);
    std::unique_ptr<Replacement> replacement = Committed();
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "new bulletin");
    ASSERT_EQ(replacement->Revert().message(), "");
    replacement.reset();
    EXPECT_EQ(dir_.Read("TOPTEN.BBS"), old);
    struct stat info;
    ASSERT_EQ(stat("TOPTEN.BBS", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(dir_.Entries(), (std::set<std::string>{".TOPTEN.kestrel-lock", "TOPTEN.BBS"}));
  }
}

// The old file that cannot be moved back is kept under a visible name by a
// rename, else a hard link, else stays under its hidden name; wherever the
// message says it is, it is there whole once the replacement is gone.
TEST_F(PosixReplacementTest, OldFileThatCannotBePutBackIsWhereTheMessageSays) {
  const std::string old = LargeOldBulletin();
  const struct {
    const char* what;
    bool links;           // hard links work until the kept name is made
    bool kept_rename;     // the rename to the kept name works
    bool kept_link;       // the hard link to the kept name works
    const char* kept_at;  // the message's place: "visible" or "hidden"
  } cases[] = {
      {"renamed to the kept name", true, true, true, "visible"},
      {"linked to the kept name", true, false, true, "visible"},
      {"left hidden", true, false, false, "hidden"},
      {"copy renamed to the kept name", false, true, false, "visible"},
      {"copy left hidden", false, false, false, "hidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    FaultyPosixCalls calls;
    std::unique_ptr<FileSystem> files = NewPosixFileSystem(PosixFileSystemOptions{&calls});
    dir.Write("TOPTEN.BBS", old);
    if (!c.links) calls.FailEvery("LinkAt", EPERM);
    std::unique_ptr<Replacement> replacement;
    ASSERT_TRUE(files->CreateReplacement("TOPTEN.BBS", nullptr, &replacement).ok());
    ASSERT_TRUE(replacement->Append("new bulletin").ok());
    ASSERT_TRUE(replacement->Finish().ok());
    ASSERT_TRUE(replacement->Commit().ok());
    // The rename back is the next call and the second rename; the kept
    // name's rename and link follow.
    if (c.kept_rename) {
      calls.FailCall(static_cast<int>(calls.calls().size()) + 1, EROFS);
    } else {
      calls.FailFrom("RenameAt", 2, EROFS);
    }
    if (!c.kept_link) calls.FailEvery("LinkAt", EROFS);
    const std::string message = replacement->Revert().message();
    replacement.reset();
    const std::string kept_at = KeptAt(message, "TOPTEN.BBS", "Read-only file system");
    EXPECT_EQ(dir.Read(kept_at), old) << message;
    EXPECT_EQ(dir.Read("TOPTEN.BBS"), "new bulletin");
    std::set<std::string> expected = {".TOPTEN.kestrel-lock", "TOPTEN.BBS", kept_at};
    if (std::string(c.kept_at) == "visible") {
      EXPECT_EQ(kept_at, "TOPTEN.BBS.kestrel-kept");
    } else {
      EXPECT_EQ(kept_at.rfind(".TOPTEN.BBS.kestrel-old-", 0), 0u) << kept_at;
      EXPECT_NE(message.find(" (the next run keeps it as TOPTEN.BBS.kestrel-kept)"),
                std::string::npos)
          << message;
    }
    EXPECT_EQ(dir.Entries(), expected) << message;
    EXPECT_EQ(calls.bad_closes(), 0);
  }
}

// Copies kept before stay as they are; the old file takes the first free
// kept name.
TEST_F(PosixReplacementTest, OldFileTakesTheFirstFreeKeptName) {
  const struct {
    std::set<std::string> there;
    std::string kept;
  } cases[] = {
      {{"TOPTEN.BBS.kestrel-kept"}, "TOPTEN.BBS.kestrel-kept-2"},
      {{"TOPTEN.BBS.kestrel-kept", "TOPTEN.BBS.kestrel-kept-2"}, "TOPTEN.BBS.kestrel-kept-3"},
      {{"TOPTEN.BBS.kestrel-kept", "TOPTEN.BBS.kestrel-kept-2", "TOPTEN.BBS.kestrel-kept-4"},
       "TOPTEN.BBS.kestrel-kept-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    TempDirectory dir;
    FaultyPosixCalls calls;
    std::unique_ptr<FileSystem> files = NewPosixFileSystem(PosixFileSystemOptions{&calls});
    dir.Write("TOPTEN.BBS", "old bulletin");
    for (const std::string& name : c.there) dir.Write(name, "kept before as " + name);
    std::unique_ptr<Replacement> replacement;
    ASSERT_TRUE(files->CreateReplacement("TOPTEN.BBS", nullptr, &replacement).ok());
    ASSERT_TRUE(replacement->Finish().ok());
    ASSERT_TRUE(replacement->Commit().ok());
    calls.FailCall(static_cast<int>(calls.calls().size()) + 1, EIO);  // the rename back
    const std::string message = replacement->Revert().message();
    replacement.reset();
    EXPECT_EQ(KeptAt(message, "TOPTEN.BBS", "Device I/O error"), c.kept) << message;
    EXPECT_EQ(dir.Read(c.kept), "old bulletin");
    for (const std::string& name : c.there) EXPECT_EQ(dir.Read(name), "kept before as " + name);
  }
}

}  // namespace
}  // namespace kestrel
