// The Windows replacement's own steps on the real (under Wine, emulated)
// Win32 calls, with calls failed: the old file's second name (a hard link,
// or CopyFileW without hard links) and the visible name it is kept under
// when it cannot be put back.
#include "platform/windows/windows_replacement.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/windows/windows_platform.h"
#include "testing/revert_text.h"
#include "testing/temp_directory.h"
#include "testing/windows/faulty_windows_calls.h"

namespace kestrel {
namespace {

// A replacement of TOPTEN.BBS with "new bulletin", committed.
std::unique_ptr<Replacement> Committed(FileSystem& files) {
  std::unique_ptr<Replacement> replacement;
  EXPECT_TRUE(files.CreateReplacement("TOPTEN.BBS", nullptr, &replacement).ok());
  if (replacement == nullptr) return nullptr;
  EXPECT_TRUE(replacement->Append("new bulletin").ok());
  EXPECT_TRUE(replacement->Finish().ok());
  EXPECT_TRUE(replacement->Commit().ok());
  return replacement;
}

TEST(WindowsReplacementTest, RevertBringsBackALargeOldBulletinWhole) {
  const std::string old = LargeOldBulletin();
  for (bool links : {true, false}) {
    SCOPED_TRACE(links ? "hard links" : "no hard links");
    TempDirectory dir;
    FaultyWindowsCalls calls;
    if (!links) calls.FailEvery("HardLink", ERROR_NOT_SUPPORTED);
    auto files = NewWindowsFileSystem(WindowsFileSystemOptions{&calls, 1000});
    dir.Write("TOPTEN.BBS", old);
    std::unique_ptr<Replacement> replacement = Committed(*files);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(dir.Read("TOPTEN.BBS"), "new bulletin");
    ASSERT_EQ(replacement->Revert().message(), "");
    replacement.reset();
    EXPECT_EQ(dir.Read("TOPTEN.BBS"), old);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{".TOPTEN.kestrel-lock", "TOPTEN.BBS"}));
  }
}

// Kept by a move, else a hard link, else left under the hidden name: the
// place the message names holds the old bulletin once the replacement is
// gone, and the copies kept before stay as they are.
TEST(WindowsReplacementTest, OldFileThatCannotBePutBackIsWhereTheMessageSays) {
  const std::string old = LargeOldBulletin();
  const struct {
    const char* what;
    bool links;           // hard links work for the second name
    int moves_failed;     // after the commit: the move back, then the kept one
    bool kept_link;       // the hard link to the kept name works
    bool kept_before;     // TOPTEN.BBS.kestrel-kept and -kept-2 are there
    std::string kept_at;  // "" for the hidden name
  } cases[] = {
      {"moved to the kept name", true, 1, true, false, "TOPTEN.BBS.kestrel-kept"},
      {"moved to the third kept name", true, 1, true, true, "TOPTEN.BBS.kestrel-kept-3"},
      {"linked to the kept name", true, 2, true, false, "TOPTEN.BBS.kestrel-kept"},
      {"left hidden", true, 2, false, false, ""},
      {"copy moved to the kept name", false, 1, false, false, "TOPTEN.BBS.kestrel-kept"},
      {"copy left hidden", false, 2, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    FaultyWindowsCalls calls;
    if (!c.links) calls.FailEvery("HardLink", ERROR_NOT_SUPPORTED);
    auto files = NewWindowsFileSystem(WindowsFileSystemOptions{&calls, 1000});
    dir.Write("TOPTEN.BBS", old);
    std::set<std::string> expected = {".TOPTEN.kestrel-lock", "TOPTEN.BBS"};
    if (c.kept_before) {
      for (const char* name : {"TOPTEN.BBS.kestrel-kept", "TOPTEN.BBS.kestrel-kept-2"}) {
        dir.Write(name, std::string("kept before as ") + name);
        expected.insert(name);
      }
    }
    std::unique_ptr<Replacement> replacement = Committed(*files);
    ASSERT_NE(replacement, nullptr);
    calls.FailNext("Move", c.moves_failed, ERROR_WRITE_PROTECT);
    if (!c.kept_link) calls.FailEvery("HardLink", ERROR_WRITE_PROTECT);
    const std::string message = replacement->Revert().message();
    replacement.reset();
    const std::string kept_at = KeptAt(message, "TOPTEN.BBS", "Read-only file system");
    EXPECT_EQ(dir.Read(kept_at), old) << message;
    if (c.kept_at.empty()) {
      EXPECT_EQ(kept_at.rfind(".TOPTEN.BBS.kestrel-old-", 0), 0u) << message;
      EXPECT_NE(message.find(" (the next run keeps it as TOPTEN.BBS.kestrel-kept"),
                std::string::npos)
          << message;
    } else {
      EXPECT_EQ(kept_at, c.kept_at);
    }
    expected.insert(kept_at);
    EXPECT_EQ(dir.Entries(), expected) << message;
    EXPECT_EQ(dir.Read("TOPTEN.BBS"), "new bulletin");
    if (c.kept_before) {
      EXPECT_EQ(dir.Read("TOPTEN.BBS.kestrel-kept-2"), "kept before as TOPTEN.BBS.kestrel-kept-2");
    }
    EXPECT_EQ(calls.pauses(), 0);  // a write-protected disk is not waited for
  }
}

}  // namespace
}  // namespace kestrel
