#include "platform/replacement_core.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_replacement_steps.h"

namespace kestrel {
namespace {

using Names = std::vector<std::string>;

const std::string kTemporary = ".TOPTEN.BBS.kestrel-new-abcd1234";
const std::string kFirstBackup = ".TOPTEN.BBS.kestrel-old-00000001";

class ReplacementCoreTest : public ::testing::Test {
 protected:
  // A replacement of TOPTEN.BBS in dir_; the old file is there when
  // old_bytes is given.
  std::unique_ptr<Replacement> Start(const char* old_bytes = "old bulletin") {
    if (old_bytes != nullptr) dir_.files["TOPTEN.BBS"] = old_bytes;
    return std::make_unique<ReplacementCore>(
        std::make_unique<FakeReplacementSteps>(&dir_, "TOPTEN.BBS", kTemporary),
        old_bytes != nullptr);
  }
  // A replacement of the old file with "new bulletin", committed.
  std::unique_ptr<Replacement> Committed(const char* old_bytes = "old bulletin") {
    std::unique_ptr<Replacement> replacement = Start(old_bytes);
    EXPECT_TRUE(replacement->Append("new bulletin").ok());
    EXPECT_TRUE(replacement->Finish().ok());
    EXPECT_TRUE(replacement->Commit().ok());
    dir_.log.clear();
    return replacement;
  }

  FakeDirectory dir_;
};

TEST_F(ReplacementCoreTest, AppendsAreWrittenInBlocksThenFlushedClosedAndTheOldFileLinked) {
  std::unique_ptr<Replacement> replacement = Start();
  dir_.largest_write = 40'000;  // short writes are written on
  const std::string block(30'000, 'x');
  ASSERT_TRUE(replacement->Append(block).ok());
  EXPECT_TRUE(dir_.log.empty()) << "written before 64 KiB were held";
  ASSERT_TRUE(replacement->Append(block).ok());
  ASSERT_TRUE(replacement->Append(block).ok());  // 90,000 bytes held: written
  ASSERT_TRUE(replacement->Append("tail").ok());
  ASSERT_TRUE(replacement->Finish().ok());
  EXPECT_EQ(dir_.log, (Names{"Write 40000", "Write 40000", "Write 10000", "Write 4", "Flush",
                             "Close", "Link TOPTEN.BBS " + kFirstBackup}));
  EXPECT_EQ(dir_.Read(kTemporary), block + block + block + "tail");
  EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "old bulletin");
  EXPECT_EQ(replacement->Append("more").error_number(), EBADF);
  EXPECT_EQ(replacement->Finish().error_number(), EBADF);
  ASSERT_TRUE(replacement->Commit().ok());
  EXPECT_EQ(replacement->Commit().error_number(), EBADF);
  ASSERT_TRUE(replacement->Settle().ok());
  EXPECT_EQ(dir_.Names(), (Names{"TOPTEN.BBS"}));
  EXPECT_EQ(dir_.Read("TOPTEN.BBS"), block + block + block + "tail");
}

TEST_F(ReplacementCoreTest, FailedFinishClosesOnceAndLeavesNothingBehind) {
  const struct {
    const char* step;
    std::vector<int> errnos;
    std::string message;
    Names log;
  } cases[] = {
      {"Write", {ENOSPC}, "Disk full", {"Write failed", "Close"}},
      {"Flush", {EIO}, "Device I/O error", {"Write 3", "Flush failed", "Close"}},
      {"Close", {EIO}, "Device I/O error", {"Write 3", "Flush", "Close failed"}},
      {"Copy",
       {EACCES},
       "Permission denied",
       {"Write 3", "Flush", "Close", "Link failed", "Copy failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    dir_ = FakeDirectory();
    dir_.Fail(c.step, c.errnos);
    if (std::string(c.step) == "Copy") dir_.Fail("Link", {EPERM});
    {
      std::unique_ptr<Replacement> replacement = Start();
      ASSERT_TRUE(replacement->Append("new").ok());
      EXPECT_EQ(replacement->Finish().message(), c.message);
      EXPECT_EQ(dir_.log, c.log);
      EXPECT_EQ(replacement->Commit().error_number(), EBADF);
    }
    EXPECT_EQ(dir_.Names(), (Names{"TOPTEN.BBS"}));
    EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "old bulletin");
  }
  dir_ = FakeDirectory();
  dir_.largest_write = 0;
  std::unique_ptr<Replacement> replacement = Start();
  ASSERT_TRUE(replacement->Append("new").ok());
  EXPECT_EQ(replacement->Finish().message(), "Write made no progress");
}

// The old file's second name: a hard link under a fresh hidden name while
// the name is taken, ten names in all; a copy when linking fails otherwise
// or every name was taken.
TEST_F(ReplacementCoreTest, OldFileIsLinkedUnderAFreshNameElseCopied) {
  const struct {
    std::vector<int> link_errnos;
    std::string made;  // the last step of Finish
  } cases[] = {
      {{}, "Link TOPTEN.BBS .TOPTEN.BBS.kestrel-old-00000001"},
      {{EEXIST, EEXIST, EEXIST}, "Link TOPTEN.BBS .TOPTEN.BBS.kestrel-old-00000004"},
      {{EEXIST, EEXIST, EEXIST, EEXIST, EEXIST, EEXIST, EEXIST, EEXIST, EEXIST},
       "Link TOPTEN.BBS .TOPTEN.BBS.kestrel-old-00000010"},
      {{EEXIST, EEXIST, EEXIST, EEXIST, EEXIST, EEXIST, EEXIST, EEXIST, EEXIST, EEXIST},
       "Copy TOPTEN.BBS .TOPTEN.BBS.kestrel-old-00000011"},
      {{EPERM}, "Copy TOPTEN.BBS .TOPTEN.BBS.kestrel-old-00000002"},
      {{EEXIST, EXDEV}, "Copy TOPTEN.BBS .TOPTEN.BBS.kestrel-old-00000003"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.made);
    dir_ = FakeDirectory();
    dir_.Fail("Link", c.link_errnos);
    std::unique_ptr<Replacement> replacement = Start();
    ASSERT_TRUE(replacement->Finish().ok());
    EXPECT_EQ(dir_.log.back(), c.made);
    const std::string backup = c.made.substr(c.made.rfind(' ') + 1);
    EXPECT_EQ(dir_.Read(backup), "old bulletin");
    EXPECT_EQ(dir_.Names(), (Names{kTemporary, backup, "TOPTEN.BBS"}));
  }
}

// Revert after a commit: the old file back, or kept visibly by a move or
// a link, or left under its hidden name for the next run; the message
// names where it is, and that place holds it when the replacement is gone.
TEST_F(ReplacementCoreTest, RevertPutsTheOldFileBackOrSaysWhereItIsKept) {
  const std::string not_back =
      "the old bbs/TOPTEN.BBS could not be put back (Read-only file system) and is kept as ";
  const struct {
    std::vector<int> move_errnos;  // back, then to the kept name
    std::vector<int> link_errnos;  // to the kept name
    std::string message;
    std::string old_at;  // the name that holds the old bulletin afterwards
    Names log;
  } cases[] = {
      {{}, {}, "", "TOPTEN.BBS", {"Move " + kFirstBackup + " TOPTEN.BBS"}},
      {{EROFS},
       {},
       not_back + "bbs/TOPTEN.BBS.kestrel-kept",
       "TOPTEN.BBS.kestrel-kept",
       {"Move failed", "Move " + kFirstBackup + " TOPTEN.BBS.kestrel-kept"}},
      {{EROFS, EROFS},
       {},
       not_back + "bbs/TOPTEN.BBS.kestrel-kept",
       "TOPTEN.BBS.kestrel-kept",
       {"Move failed", "Move failed", "Link " + kFirstBackup + " TOPTEN.BBS.kestrel-kept",
        "Delete " + kFirstBackup}},
      {{EROFS, EROFS},
       {EROFS},
       not_back + "bbs/" + kFirstBackup + " (the next run keeps it as bbs/TOPTEN.BBS.kestrel-kept)",
       kFirstBackup,
       {"Move failed", "Move failed", "Link failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    dir_ = FakeDirectory();
    {
      std::unique_ptr<Replacement> replacement = Committed();
      dir_.Fail("Move", c.move_errnos);
      dir_.Fail("Link", c.link_errnos);
      EXPECT_EQ(replacement->Revert().message(), c.message);
      EXPECT_EQ(dir_.log, c.log);
    }
    EXPECT_EQ(dir_.Read(c.old_at), "old bulletin");
    Names names = {"TOPTEN.BBS"};
    if (c.old_at != "TOPTEN.BBS") names = {c.old_at, "TOPTEN.BBS"};
    if (c.old_at == "TOPTEN.BBS.kestrel-kept") names = {"TOPTEN.BBS", c.old_at};
    EXPECT_EQ(dir_.Names(), names);
  }
}

TEST_F(ReplacementCoreTest, RevertOfANewFileRemovesItOrSaysItCouldNot) {
  {
    std::unique_ptr<Replacement> replacement = Committed(nullptr);
    ASSERT_TRUE(replacement->Revert().ok());
    EXPECT_EQ(dir_.log, (Names{"Delete TOPTEN.BBS"}));
    EXPECT_EQ(replacement->Revert().error_number(), EBADF);
  }
  EXPECT_TRUE(dir_.files.empty());
  dir_ = FakeDirectory();
  std::unique_ptr<Replacement> replacement = Committed(nullptr);
  dir_.Fail("Delete", {EACCES});
  EXPECT_EQ(replacement->Revert().message(),
            "the new bbs/TOPTEN.BBS could not be removed (Permission denied)");
  EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "new bulletin");
}

// The kept name is the first free one of name.kestrel-kept,
// name.kestrel-kept-2, -3, ...; the copies kept before stay as they are.
TEST_F(ReplacementCoreTest, OldFileIsKeptUnderTheFirstFreeKeptName) {
  const struct {
    Names there;
    std::string kept;
  } cases[] = {
      {{}, "TOPTEN.BBS.kestrel-kept"},
      {{"TOPTEN.BBS.kestrel-kept"}, "TOPTEN.BBS.kestrel-kept-2"},
      {{"TOPTEN.BBS.kestrel-kept", "TOPTEN.BBS.kestrel-kept-2"}, "TOPTEN.BBS.kestrel-kept-3"},
      {{"TOPTEN.BBS.kestrel-kept", "TOPTEN.BBS.kestrel-kept-2", "TOPTEN.BBS.kestrel-kept-3"},
       "TOPTEN.BBS.kestrel-kept-4"},
      {{"TOPTEN.BBS.kestrel-kept", "TOPTEN.BBS.kestrel-kept-3"}, "TOPTEN.BBS.kestrel-kept-2"},
      {{"TOPTEN.BBS.kestrel-kept-2"}, "TOPTEN.BBS.kestrel-kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    dir_ = FakeDirectory();
    for (const std::string& name : c.there) dir_.files[name] = "kept before: " + name;
    std::unique_ptr<Replacement> replacement = Committed();
    dir_.Fail("Move", {EROFS});
    const std::string message = replacement->Revert().message();
    EXPECT_EQ(message.substr(message.rfind(' ') + 1), "bbs/" + c.kept);
    EXPECT_EQ(dir_.Read(c.kept), "old bulletin");
    for (const std::string& name : c.there) EXPECT_EQ(dir_.Read(name), "kept before: " + name);
  }
}

TEST_F(ReplacementCoreTest, SettleFlushesTheDirectoryThenDropsTheSecondName) {
  {
    std::unique_ptr<Replacement> replacement = Start();
    EXPECT_EQ(replacement->Settle().error_number(), EBADF);
    EXPECT_EQ(replacement->Revert().error_number(), EBADF);
  }
  const struct {
    const char* step;
    std::string message;
    Names log;
  } cases[] = {
      {"", "", {"FlushDirectory", "DropBackup " + kFirstBackup}},
      {"FlushDirectory", "Device I/O error flushing the directory", {"FlushDirectory failed"}},
      {"DropBackup",
       "Device I/O error removing " + kFirstBackup,
       {"FlushDirectory", "DropBackup failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    dir_ = FakeDirectory();
    {
      std::unique_ptr<Replacement> replacement = Committed();
      dir_.Fail(c.step, {EIO});
      EXPECT_EQ(replacement->Settle().message(), c.message);
      EXPECT_EQ(dir_.log, c.log);
      EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "new bulletin");
    }
    // A second name the settling left is removed with the replacement.
    EXPECT_EQ(dir_.Names(), (Names{"TOPTEN.BBS"}));
  }
}

}  // namespace
}  // namespace kestrel
