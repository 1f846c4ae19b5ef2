#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/posix/posix_pair_lock.h"
#include "platform/posix/posix_platform.h"
#include "platform/stop_flags.h"
#include "testing/posix/faulty_posix_calls.h"
#include "testing/recorded_notices.h"
#include "testing/temp_directory.h"

namespace kestrel {
namespace {

class PosixFileSystemTest : public ::testing::Test {
 protected:
  // Reads a whole file through the file system, three bytes at a time, and
  // checks that Length agrees; the content, or the error's message.
  std::string ReadAll(const std::string& dos_path) {
    std::unique_ptr<ReadableFile> file;
    Status status = files_->OpenForReading(dos_path, &file);
    if (!status.ok()) return "error: " + status.message();
    std::string content;
    char buffer[3];
    size_t got = 0;
    do {
      EXPECT_TRUE(file->Read(sizeof buffer, buffer, &got).ok());
      content.append(buffer, got);
    } while (got > 0);
    uint64_t length = 0;
    EXPECT_TRUE(file->Length(&length).ok());
    EXPECT_EQ(length, content.size());
    EXPECT_TRUE(file->Close().ok());
    return content;
  }

  // Replaces a file with content through the file system, committed; the
  // error's message of the first step that fails, else "".
  std::string Replace(const std::string& dos_path, const std::string& content) {
    std::unique_ptr<Replacement> replacement;
    Status status = files_->CreateReplacement(dos_path, nullptr, &replacement);
    if (status.ok()) status = replacement->Append(content);
    if (status.ok()) status = replacement->Finish();
    if (status.ok()) status = replacement->Commit();
    return status.message();
  }

  mode_t Mode(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  bool IsLink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }

  TempDirectory dir_;
  std::unique_ptr<FileSystem> files_ = NewPosixFileSystem();
};

TEST_F(PosixFileSystemTest, LooksUpEachComponentWithoutRegardToCase) {
  dir_.Write("KESTREL.CFG", "cfg");
  dir_.Write("bbs/MWork/Users.DAT", "users");
  // Several case variants: the exact name first, else the first in byte order.
  dir_.Write("twin/Users.dat", "Users");
  dir_.Write("twin/USERS.DAT", "USERS");
  dir_.Write("twin/uSERS.dat", "uSERS");
  dir_.Write("twin/USERS.dat", "USERS.dat");
  dir_.Write("twin/users.daT", "users.daT");
  dir_.Write("twin/KESTREL.cfg", "KESTREL.cfg");
  dir_.Write("twin/Kestrel.Cfg", "Kestrel.Cfg");
  dir_.Write("twin/KESTREL.CFg", "KESTREL.CFg");
  dir_.Write("twin/kestrel.CFG", "kestrel.CFG");
  dir_.Write("high/\xC4.TXT", "high");
  // A directory that a drive part would name on POSIX must not be used.
  dir_.Write("C:/KESTREL.CFG", "drive");
  std::string absolute = dir_.path() + "\\BBS\\mwork\\users.dat";
  const struct {
    std::string path;
    std::string content;
  } cases[] = {
      {"KESTREL.CFG", "cfg"},
      {"kestrel.cfg", "cfg"},
      {"Kestrel.Cfg", "cfg"},
      {"bbs\\mwork\\users.dat", "users"},
      {"BBS/MWORK/USERS.DAT", "users"},
      {"bbs\\\\mwork//users.dat", "users"},
      {".\\BBS\\.\\mwork\\..\\MWORK\\users.dat", "users"},
      {"bbs\\mwork\\..\\..\\kestrel.cfg", "cfg"},
      {absolute, "users"},
      {"twin\\users.dat", "USERS"},
      {"twin\\Users.dat", "Users"},
      {"twin\\uSERS.dat", "uSERS"},
      {"twin\\Kestrel.cfg", "KESTREL.CFg"},
      {"twin\\kestrel.CFG", "kestrel.CFG"},
      {"high\\\xC4.txt", "high"},
      {"high\\\xE4.txt", "error: File not found"},
      {"C:\\KESTREL.CFG", "error: Path not found"},
      {"c:KESTREL.CFG", "error: Path not found"},
      {"missing.cfg", "error: File not found"},
      {"nodir\\users.dat", "error: Path not found"},
      {"kestrel.cfg\\users.dat", "error: Path not found"},
      {"bbs", "error: Is a directory"},
      {"\\", "error: Is a directory"},
      {"", "error: File not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(c.path), c.content) << c.path;
  }
}

TEST_F(PosixFileSystemTest, RegularFileMatchesOnlyRegularFiles) {
  dir_.Write("KESTREL.CFG", "cfg");
  dir_.Write("data/USERS.DAT", "users");
  dir_.Write("SUBDIR/inner", "");
  dir_.Write("LOCKED.DAT", "secret");
  ASSERT_EQ(chmod("LOCKED.DAT", 0), 0);
  dir_.Write("w*/f.txt", "");
  ASSERT_EQ(symlink("KESTREL.CFG", "link.cfg"), 0);
  ASSERT_EQ(symlink("SUBDIR", "dirlink"), 0);
  ASSERT_EQ(symlink("nowhere", "broken.cfg"), 0);
  ASSERT_EQ(mkfifo("PIPE.DAT", 0666), 0);
  const struct {
    std::string path;
    bool matches;
  } cases[] = {
      {"kestrel.cfg", true},
      {"KESTREL.CFG", true},
      {"data\\users.dat", true},
      {"\\" + dir_.path() + "\\data\\USERS.DAT", true},
      {"LOCKED.DAT", true},  // permissions play no part
      {"LINK.CFG", true},
      {"SUBDIR", false},
      {"subdir", false},
      {"dirlink", false},
      {"DIRLINK\\INNER", true},
      {"broken.cfg", false},
      {"pipe.dat", false},
      {"\\dev\\null", false},
      {"", false},
      {"missing", false},
      {"C:\\KESTREL.CFG", false},
      {"kestrel.cfg\\x", false},
      {"*.cfg", true},
      {"K?STREL.*", true},
      {"*", true},
      {"data\\*.DAT", true},
      {"data\\*.txt", false},
      {"sub*", false},    // only a directory matches
      {"pipe.*", false},  // only a FIFO matches
      {"broken.*", false},
      {"lock*", true},
      {"w*\\F.TXT", true},  // a wildcard before the last component is a name
      {"d?ta\\users.dat", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files_->RegularFileMatches(c.path), c.matches) << c.path;
  }
}

// The open that follows the probe of its path takes the probe's walk, so
// the two take the status of each component once, and of the directory
// they start from not at all; whatever came between, the open gives what
// the name holds when it is made.
TEST_F(PosixFileSystemTest, AnOpenAfterItsProbeWalksThePathOnce) {
  dir_.Write("bbs/MWORK/USERS.DAT", "users");
  dir_.Write("bbs/MWORK/OTHER.DAT", "other");
  const std::string users = "bbs\\mwork\\users.dat";
  auto stats = [](const FaultyPosixCalls& calls) {
    int count = 0;
    for (const std::string& kind : calls.calls()) count += kind == "Fstat" || kind == "FstatAt";
    return count;
  };
  FaultyPosixCalls alone_calls;
  std::unique_ptr<FileSystem> alone = NewPosixFileSystem({&alone_calls});
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(alone->OpenForReading(users, &file).ok());
  FaultyPosixCalls calls;
  files_ = NewPosixFileSystem({&calls});
  ASSERT_TRUE(files_->RegularFileMatches(users));
  ASSERT_TRUE(files_->OpenForReading(users, &file).ok());
  EXPECT_EQ(stats(calls), stats(alone_calls));
  EXPECT_EQ(stats(calls), 4);  // bbs, MWORK, USERS.DAT, and the file opened
  file.reset();

  const struct {
    const char* what;
    std::function<void()> between;
    std::string expected;
  } cases[] = {
      {"file replaced", [&] { dir_.Write("bbs/MWORK/USERS.DAT", "new users"); }, "new users"},
      {"file renamed over",
       [&] { ASSERT_EQ(rename("bbs/MWORK/OTHER.DAT", "bbs/MWORK/USERS.DAT"), 0); }, "other"},
      {"file removed", [&] { ASSERT_EQ(unlink("bbs/MWORK/USERS.DAT"), 0); },
       "error: File not found"},
      {"another path probed", [&] { EXPECT_FALSE(files_->RegularFileMatches("missing.dat")); },
       "users"},
      {"a bulletin made", [&] { EXPECT_EQ(Replace("TOPTEN.BBS", "x"), ""); }, "users"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("bbs/MWORK/USERS.DAT", "users");
    dir_.Write("bbs/MWORK/OTHER.DAT", "other");
    ASSERT_TRUE(files_->RegularFileMatches(users));
    c.between();
    EXPECT_EQ(ReadAll(users), c.expected);
  }
  EXPECT_EQ(ReadAll("bbs\\mwork\\other.dat"), "other");  // a path probed before, not now
  files_.reset();                                        // before the calls it uses
}

TEST_F(PosixFileSystemTest, OpenForReadingRefusesWhatIsNotAFile) {
  ASSERT_EQ(mkfifo("PIPE.DAT", 0666), 0);  // a plain read-only open of it would block
  dir_.Write("SUBDIR/x", "");
  const std::set<std::string> before = dir_.Entries();
  EXPECT_EQ(ReadAll("pipe.dat"), "error: Not a regular file");
  EXPECT_EQ(ReadAll("\\dev\\null"), "error: Not a regular file");
  EXPECT_EQ(ReadAll("subdir"), "error: Is a directory");
  EXPECT_EQ(ReadAll("MISSING.DAT"), "error: File not found");
  EXPECT_EQ(dir_.Entries(), before);  // nothing was created
}

TEST_F(PosixFileSystemTest, ReadsLargeFilesWhole) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += static_cast<char>(i * 7);
  dir_.Write("USERS.DAT", big);
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(files_->OpenForReading("users.dat", &file).ok());
  std::string buffer(70000, '\0');
  size_t got = 0;
  ASSERT_TRUE(file->Read(buffer.size(), buffer.data(), &got).ok());
  EXPECT_EQ(got, buffer.size());
  EXPECT_EQ(buffer, big.substr(0, got));
  ASSERT_TRUE(file->Read(buffer.size(), buffer.data(), &got).ok());
  EXPECT_EQ(got, big.size() - buffer.size());  // a short count only at the end
  ASSERT_TRUE(file->Read(buffer.size(), buffer.data(), &got).ok());
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(file->Close().ok());
  EXPECT_EQ(dir_.Read("USERS.DAT"), big);
}

// A read of a regular file is never cut short by a signal: once a break
// or a termination is recorded, Read itself says so, and reads again once
// the break is taken.
TEST_F(PosixFileSystemTest, ReadsAreInterruptedWhileAStopWaits) {
  dir_.Write("KESTREL.CFG", std::string(10000, '\0'));
  for (int sent : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sent);
    std::unique_ptr<Keyboard> keyboard = NewPosixKeyboard();
    std::unique_ptr<ReadableFile> file;
    ASSERT_TRUE(files_->OpenForReading("KESTREL.CFG", &file).ok());
    char buffer[4096];
    size_t got = 0;
    ASSERT_TRUE(file->Read(sizeof buffer, buffer, &got).ok());
    EXPECT_EQ(got, sizeof buffer);
    raise(sent);
    const Status status = file->Read(sizeof buffer, buffer, &got);
    EXPECT_EQ(status.error_number(), EINTR);
    EXPECT_EQ(status.message(), "Interrupted");
    if (sent == SIGINT) {
      EXPECT_TRUE(keyboard->TakeBreak());
      ASSERT_TRUE(file->Read(sizeof buffer, buffer, &got).ok());
      EXPECT_EQ(got, sizeof buffer);  // the interrupted read took nothing
    } else {
      EXPECT_EQ(keyboard->TerminationSignal(), sent);
    }
    EXPECT_TRUE(file->Close().ok());
  }
  // The termination stays recorded after its keyboard is gone, as at the
  // end of a run; a new keyboard starts afresh, for the tests after this.
  NewPosixKeyboard();
  EXPECT_FALSE(StopRecorded());
}

// One failed read: an interrupted one is made again, any other failure
// ends the read with its error at once (KESTREL.CFG a link to
// /proc/self/mem fails every read with EIO, and retrying it would never
// end).
TEST_F(PosixFileSystemTest, AFailedReadEndsTheReadUnlessItWasInterrupted) {
  const std::string content = "Sysop\r\n";
  dir_.Write("KESTREL.CFG", content);
  const struct {
    int error;
    std::string result;
    int reads;  // the calls of read made for the one Read
  } cases[] = {
      {EINTR, content, 3},  // the interrupted read, the file, its end
      {EIO, "error: Device I/O error", 1},
      {EAGAIN, "error: Resource temporarily unavailable", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FaultyPosixCalls calls;
    files_ = NewPosixFileSystem({&calls});
    std::unique_ptr<ReadableFile> file;
    ASSERT_TRUE(files_->OpenForReading("KESTREL.CFG", &file).ok());
    calls.FailCall(static_cast<int>(calls.calls().size()) + 1, c.error);
    const size_t before = calls.calls().size();
    std::string buffer(64, '\0');
    size_t got = 0;
    const Status status = file->Read(buffer.size(), buffer.data(), &got);
    EXPECT_EQ(status.ok() ? buffer.substr(0, got) : "error: " + status.message(), c.result);
    EXPECT_EQ(std::vector<std::string>(calls.calls().begin() + static_cast<ptrdiff_t>(before),
                                       calls.calls().end()),
              std::vector<std::string>(static_cast<size_t>(c.reads), "Read"));
    file.reset();
    files_.reset();  // before the calls it uses
  }
}

TEST_F(PosixFileSystemTest, NewFileAppearsOnlyOnCommit) {
  const mode_t previous_mask = umask(022);
  std::unique_ptr<Replacement> replacement;
  ASSERT_TRUE(files_->CreateReplacement("TOPTEN.BBS", nullptr, &replacement).ok());
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i) + "\r\n";
  for (size_t at = 0; at < content.size(); at += 1000) {
    ASSERT_TRUE(replacement->Append(content.substr(at, 1000)).ok());
  }
  ASSERT_TRUE(replacement->Finish().ok());
  EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "<missing>");
  ASSERT_TRUE(replacement->Commit().ok());
  EXPECT_EQ(dir_.Read("TOPTEN.BBS"), content);
  EXPECT_EQ(Mode("TOPTEN.BBS"), 0644u);
  replacement.reset();
  // The lock file is kept, mode 0600 whatever the umask.
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{".TOPTEN.kestrel-lock", "TOPTEN.BBS"}));
  EXPECT_EQ(Mode(".TOPTEN.kestrel-lock"), 0600u);
  umask(previous_mask);
}

TEST_F(PosixFileSystemTest, ReplacesOldFileWholeKeepingItsModeAndOwner) {
  dir_.Write("topten.bbs", std::string(5000, 'x'));
  ASSERT_EQ(chmod("topten.bbs", 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown("topten.bbs", 1234, 5678), 0);
  }
  // Written as "TOPTEN.BBS": the case variant is the one replaced.
  EXPECT_EQ(Replace("TOPTEN.BBS", "new"), "");
  EXPECT_EQ(dir_.Read("topten.bbs"), "new");
  EXPECT_EQ(Mode("topten.bbs"), 0640u);
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{".topten.kestrel-lock", "topten.bbs"}));
  if (root) {
    struct stat info;
    ASSERT_EQ(stat("topten.bbs", &info), 0);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
  }
}

TEST_F(PosixFileSystemTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  dir_.Write("store/real.bbs", "old");
  ASSERT_EQ(chmod("store/real.bbs", 0604), 0);
  ASSERT_EQ(symlink("store/real.bbs", "TOPTEN.BBS"), 0);
  ASSERT_EQ(symlink("store/new.ans", "TOPTEN.ANS"), 0);  // dangling: its target is created
  EXPECT_EQ(Replace("topten.bbs", "new bbs"), "");
  // Root too: the link is the owner's of the directory the file goes in.
  EXPECT_EQ(Replace("TOPTEN.ANS", "new ans"), "");
  EXPECT_TRUE(IsLink("TOPTEN.BBS"));
  EXPECT_TRUE(IsLink("TOPTEN.ANS"));
  EXPECT_EQ(dir_.Read("store/real.bbs"), "new bbs");
  EXPECT_EQ(Mode("store/real.bbs"), 0604u);
  EXPECT_EQ(dir_.Read("store/new.ans"), "new ans");
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{"TOPTEN.ANS", "TOPTEN.BBS", "store"}));
  // The lock files go beside the targets, named after them.
  EXPECT_EQ(dir_.Entries("store"), (std::set<std::string>{".new.kestrel-lock", ".real.kestrel-lock",
                                                          "new.ans", "real.bbs"}));
}

TEST_F(PosixFileSystemTest, SymbolicLinkLoopEndsWithTooManyLinks) {
  ASSERT_EQ(symlink("TOPTEN.BBS", "TOPTEN.BBS"), 0);
  ASSERT_EQ(symlink("b/../TOPTEN.ANS", "TOPTEN.ANS"), 0);
  ASSERT_EQ(mkdir("b", 0755), 0);
  // A chain one link longer than is followed, ending at a real file.
  dir_.Write("end", "x");
  std::string next = "end";
  for (int i = 0; i <= 40; ++i) {
    const std::string link = "chain" + std::to_string(i);
    ASSERT_EQ(symlink(next.c_str(), link.c_str()), 0);
    next = link;
  }
  for (const std::string& name : {std::string("TOPTEN.BBS"), std::string("TOPTEN.ANS"), next}) {
    EXPECT_EQ(Replace(name, "new"), "Too many symbolic links") << name;
  }
  EXPECT_EQ(Replace("chain39", "new"), "");
  EXPECT_EQ(dir_.Read("end"), "new");
}

TEST_F(PosixFileSystemTest, ADirectoryAsWrittenHidesAFileOfAnotherCase) {
  ASSERT_EQ(mkdir("KESTREL.CFG", 0755), 0);
  dir_.Write("kestrel.cfg", "file");
  EXPECT_FALSE(files_->RegularFileMatches("KESTREL.CFG"));
  EXPECT_EQ(ReadAll("KESTREL.CFG"), "error: Is a directory");
  // The file is found as written; any other spelling finds the directory,
  // first in byte order.
  EXPECT_TRUE(files_->RegularFileMatches("kestrel.cfg"));
  EXPECT_EQ(ReadAll("kestrel.cfg"), "file");
  EXPECT_FALSE(files_->RegularFileMatches("Kestrel.CFG"));
  EXPECT_EQ(ReadAll("Kestrel.CFG"), "error: Is a directory");
}

// Who may own a link, as an ordinary user (the directory's owner or not)
// and as root (the file at the end must be the link owner's too).
TEST_F(PosixFileSystemTest, SymbolicLinksOfOtherOwnersAreNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links other owners";
  const uid_t kOther = 4321, kBoard = 65534;
  const struct {
    uid_t dir_owner, link_owner, target_owner, run_as;
    bool followed;
  } cases[] = {
      {kBoard, kBoard, kBoard, kBoard, true},   // the user's own link
      {kOther, kOther, kBoard, kBoard, true},   // the directory owner's link
      {kBoard, kOther, kBoard, kBoard, false},  // another user's link in the user's directory
      {0, 0, 0, 0, true},                       // root's own
      {kBoard, kBoard, kBoard, 0, true},        // root: target of the link's owner
      {kBoard, kBoard, 0, 0, false},            // root: target of another owner
      {kBoard, kOther, kOther, 0, false},       // root: a link the directory owner did not make
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dir_owner) + " " + std::to_string(c.link_owner) + " " +
                 std::to_string(c.target_owner) + " " + std::to_string(c.run_as));
    TempDirectory board;
    ASSERT_EQ(chmod(".", 0777), 0);
    dir_.Write("target.txt", "secret");
    ASSERT_EQ(chown("target.txt", c.target_owner, 0), 0);
    ASSERT_EQ(chmod("target.txt", 0666), 0);
    ASSERT_EQ(mkdir("bbs", 0777), 0);
    ASSERT_EQ(symlink((board.path() + "/target.txt").c_str(), "bbs/TOPTEN.BBS"), 0);
    ASSERT_EQ(lchown("bbs/TOPTEN.BBS", c.link_owner, 0), 0);
    ASSERT_EQ(chown("bbs", c.dir_owner, 0), 0);
    if (c.run_as != 0) {
      ASSERT_EQ(seteuid(c.run_as), 0);
    }
    const std::string message = Replace("bbs\\TOPTEN.BBS", "new");
    if (c.run_as != 0) {
      ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_EQ(message, c.followed ? "" : "Symbolic link not followed");
    EXPECT_EQ(board.Read("target.txt"), c.followed ? "new" : "secret");
    EXPECT_TRUE(IsLink("bbs/TOPTEN.BBS"));
  }
}

// A board's account plants links for a root run: only its own files are
// reached, through the real kernel's links (/proc/self among them).
TEST_F(PosixFileSystemTest, AsRootBoardLinksReachOnlyTheBoardsFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
  const uid_t kBoard = 65534, kOther = 4321;
  const std::string root_file = dir_.path() + "/root.sh";
  dir_.Write("root.sh", "root's");
  dir_.Write("victim/TOPTEN.BBS", "victim's");
  ASSERT_EQ(chown("victim", kOther, 0), 0);
  ASSERT_EQ(chown("victim/TOPTEN.BBS", kOther, 0), 0);
  dir_.Write("bbs/MWORK/x", "");
  dir_.Write("bbs/store/real.bbs", "board's");
  auto board_link = [&](const std::string& text, const std::string& name) {
    ASSERT_EQ(symlink(text.c_str(), name.c_str()), 0);
    ASSERT_EQ(lchown(name.c_str(), kBoard, kBoard), 0);
  };
  board_link("store/real.bbs", "bbs/TOPTEN.BBS");
  board_link("/proc/self/../.." + root_file, "bbs/TOPTEN.ANS");
  board_link(dir_.path() + "/victim", "bbs/OUT");
  board_link(root_file, "bbs/MWORK/USERS.DAT");
  ASSERT_EQ(link("root.sh", "bbs/HARD.DAT"), 0);
  for (const char* path : {"bbs", "bbs/MWORK", "bbs/store", "bbs/store/real.bbs"}) {
    ASSERT_EQ(chown(path, kBoard, kBoard), 0);
  }
  const bool proc = access("/proc/self", F_OK) == 0;
  EXPECT_EQ(Replace("bbs\\TOPTEN.BBS", "new"), "");
  EXPECT_EQ(Replace("bbs\\TOPTEN.ANS", "new"),
            proc ? "Symbolic link not followed" : "Path not found");
  EXPECT_EQ(Replace("bbs\\OUT\\TOPTEN.BBS", "new"), "Symbolic link not followed");
  EXPECT_EQ(Replace("bbs\\OUT\\NEW.BBS", "new"), "Symbolic link not followed");
  EXPECT_EQ(ReadAll("bbs\\MWORK\\USERS.DAT"), "error: Symbolic link not followed");
  EXPECT_EQ(ReadAll("bbs\\HARD.DAT"), "error: Symbolic link not followed");
  EXPECT_EQ(dir_.Read("bbs/store/real.bbs"), "new");
  EXPECT_EQ(dir_.Read("root.sh"), "root's");
  EXPECT_EQ(dir_.Entries("victim"), std::set<std::string>{"TOPTEN.BBS"});
  EXPECT_EQ(dir_.Read("victim/TOPTEN.BBS"), "victim's");
  // The board's own run reads its file in a directory root owns.
  dir_.Write("USERS.DAT", "board's users");
  ASSERT_EQ(chown("USERS.DAT", kBoard, kBoard), 0);
  ASSERT_EQ(seteuid(kBoard), 0);
  const std::string users = ReadAll("users.dat");
  ASSERT_EQ(seteuid(0), 0);
  EXPECT_EQ(users, "board's users");
}

// Another process holding a write lock on the file until it is ended.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      const char ok = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char ok = 'n';
    locked_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  ~LockHolder() { Release(); }
  bool locked() const { return locked_; }
  void Release() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

int64_t MillisecondsSince(const struct timespec& before) {
  struct timespec after;
  clock_gettime(CLOCK_MONOTONIC, &after);
  return (after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
}

TEST_F(PosixFileSystemTest, SecondRunWaitsForTheLockSaysSoAndGivesUp) {
  files_ = NewPosixFileSystem(PosixFileSystemOptions{&RealPosixCalls(), 1300});
  dir_.Write("TOPTEN.BBS", "old");
  LockHolder other(".TOPTEN.kestrel-lock");
  ASSERT_TRUE(other.locked());
  RecordedNotices notices;
  struct timespec before;
  clock_gettime(CLOCK_MONOTONIC, &before);
  std::unique_ptr<Replacement> replacement;
  EXPECT_EQ(files_->CreateReplacement("TOPTEN.ANS", &notices, &replacement).message(),
            "Bulletins in use by another run for 2 s");
  EXPECT_GE(MillisecondsSince(before), 1300);
  // Told once the wait had lasted a second, and that it ended.
  EXPECT_EQ(notices.events, (std::vector<std::string>{"wait TOPTEN.ANS", "end"}));
  EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "old");
  other.Release();
  notices.events.clear();
  EXPECT_EQ(Replace("TOPTEN.BBS", "new"), "");
  EXPECT_TRUE(notices.events.empty());
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{".TOPTEN.kestrel-lock", "TOPTEN.BBS"}));
}

TEST_F(PosixFileSystemTest, ShortWaitIsNotTold) {
  files_ = NewPosixFileSystem(PosixFileSystemOptions{&RealPosixCalls(), 200});
  LockHolder other(".TOPTEN.kestrel-lock");
  ASSERT_TRUE(other.locked());
  RecordedNotices notices;
  std::unique_ptr<Replacement> replacement;
  EXPECT_EQ(files_->CreateReplacement("TOPTEN.BBS", &notices, &replacement).message(),
            "Bulletins in use by another run for 1 s");
  EXPECT_TRUE(notices.events.empty());
}

TEST_F(PosixFileSystemTest, PairSharesOneLockAndOtherNamesHaveTheirOwn) {
  std::unique_ptr<Replacement> bbs, ans, other;
  ASSERT_TRUE(files_->CreateReplacement("TOPTEN.BBS", nullptr, &bbs).ok());
  ASSERT_TRUE(files_->CreateReplacement("TOPTEN.ANS", nullptr, &ans).ok());
  ASSERT_TRUE(files_->CreateReplacement("WEEKLY.BBS", nullptr, &other).ok());
  // While this process holds them, another process cannot take either.
  pid_t child = fork();
  if (child == 0) {
    bool free = false;
    for (const char* name : {".TOPTEN.kestrel-lock", ".WEEKLY.kestrel-lock"}) {
      const int fd = open(name, O_RDWR);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      free = free || fd < 0 || fcntl(fd, F_SETLK, &lock) == 0;
    }
    _exit(free ? 1 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir_.Entries().count(".TOPTEN.kestrel-lock"), 1u);
  EXPECT_EQ(dir_.Entries().count(".WEEKLY.kestrel-lock"), 1u);
}

TEST_F(PosixFileSystemTest, LockFileThatIsNotARegularFileOfTheUserStopsTheRun) {
  const std::string refused = ".TOPTEN.kestrel-lock is not a lock file of this user";
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"directory", [] { mkdir(".TOPTEN.kestrel-lock", 0700); }},
      {"link", [] { symlink("TOPTEN.BBS", ".TOPTEN.kestrel-lock"); }},
      {"dangling link", [] { symlink("elsewhere", ".TOPTEN.kestrel-lock"); }},
      {"fifo", [] { mkfifo(".TOPTEN.kestrel-lock", 0600); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory board;
    board.Write("TOPTEN.BBS", "old");
    c.plant();
    const std::set<std::string> before = board.Entries();
    EXPECT_EQ(Replace("TOPTEN.BBS", "new"), refused);
    EXPECT_EQ(board.Read("TOPTEN.BBS"), "old");
    EXPECT_EQ(board.Entries(), before);
  }
  if (geteuid() == 0) {
    TempDirectory board;
    board.Write(".TOPTEN.kestrel-lock", "");
    ASSERT_EQ(chown(".TOPTEN.kestrel-lock", 4321, 4321), 0);
    EXPECT_EQ(Replace("TOPTEN.BBS", "new"), refused);
    EXPECT_EQ(board.Read("TOPTEN.BBS"), "<missing>");
  }
}

// Moves another file onto the lock file's name just after the first lock
// is taken, as a run that removed and made the file anew would.
class LockFileSwapped : public PosixCalls {
 public:
  int FcntlLock(int fd, int command, struct flock* lock) override {
    const int result = PosixCalls::FcntlLock(fd, command, lock);
    if (++locks == 1) {
      std::ofstream(".swap") << "";
      std::rename(".swap", ".TOPTEN.kestrel-lock");
    }
    return result;
  }
  int locks = 0;
};

// A current directory that may be searched but not read (mode 0311, say),
// which root's rights would not show: only opening it to read is refused.
class StartNotReadable : public PosixCalls {
 public:
  int OpenAt(int dir_fd, const char* name, int flags, mode_t mode) override {
    if (dir_fd == AT_FDCWD && std::string(name) == "." && (flags & O_ACCMODE) == O_RDONLY &&
        !SearchOnly(flags)) {
      errno = EACCES;
      return -1;
    }
    return PosixCalls::OpenAt(dir_fd, name, flags, mode);
  }

 private:
  static bool SearchOnly(int flags) {
#ifdef O_PATH
    return (flags & O_PATH) != 0;
#else
    return false;
#endif
  }
};

TEST_F(PosixFileSystemTest, BulletinBelowADirectoryThatCannotBeReadIsWritten) {
#ifndef O_PATH
  GTEST_SKIP() << "a directory is passed through only when it can be read";
#endif
  StartNotReadable calls;
  files_ = NewPosixFileSystem(PosixFileSystemOptions{&calls, 1000});
  dir_.Write("bbs/TOPTEN.BBS", "old");
  EXPECT_EQ(Replace("bbs\\TOPTEN.BBS", "new"), "");
  EXPECT_EQ(Replace("bbs\\NEW.BBS", "made"), "");
  EXPECT_EQ(dir_.Read("bbs/TOPTEN.BBS"), "new");
  EXPECT_EQ(dir_.Read("bbs/NEW.BBS"), "made");
  files_.reset();  // before the calls it uses
}

TEST_F(PosixFileSystemTest, LockIsTakenAgainWhenItsNameLeadsElsewhere) {
  LockFileSwapped calls;
  files_ = NewPosixFileSystem(PosixFileSystemOptions{&calls, 1000});
  EXPECT_EQ(Replace("TOPTEN.BBS", "new"), "");
  EXPECT_EQ(calls.locks, 2);
  EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "new");
}

TEST_F(PosixFileSystemTest, WithoutRecordLocksAFileMadeExclusivelyIsTheLock) {
  FaultyPosixCalls calls;
  calls.FailEvery("FcntlLock", ENOLCK);
  files_ = NewPosixFileSystem(PosixFileSystemOptions{&calls, 300});
  dir_.Write("TOPTEN.BBS", "old");
  {
    std::unique_ptr<Replacement> bbs, ans;
    ASSERT_TRUE(files_->CreateReplacement("TOPTEN.BBS", nullptr, &bbs).ok());
    ASSERT_TRUE(files_->CreateReplacement("TOPTEN.ANS", nullptr, &ans).ok());
    const std::string held = dir_.Read(".TOPTEN.kestrel-lock-held");
    EXPECT_EQ(held.substr(0, held.find(' ')), std::to_string(getpid()));
  }
  // Removed when the lock ends; the lock file itself stays.
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{".TOPTEN.kestrel-lock", "TOPTEN.BBS"}));

  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const struct {
    const char* what;
    std::string text;
    bool old;
    bool stale;
  } cases[] = {
      {"a live run of this host", std::to_string(getpid()) + " " + host + "\n", false, false},
      {"a live run of another host", std::to_string(gone) + " elsewhere.example\n", false, false},
      {"being written", "", false, false},
      {"a gone run of this host", std::to_string(gone) + " " + host + "\n", false, true},
      {"too old", std::to_string(getpid()) + " " + host + "\n", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write(".TOPTEN.kestrel-lock-held", c.text);
    if (c.old) {
      const struct timespec times[2] = {{time(nullptr) - kStaleHeldSeconds - 60, 0},
                                        {time(nullptr) - kStaleHeldSeconds - 60, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, ".TOPTEN.kestrel-lock-held", times, 0), 0);
    }
    EXPECT_EQ(Replace("TOPTEN.BBS", c.text),
              c.stale ? "" : "Bulletins in use by another run for 1 s");
    EXPECT_EQ(dir_.Read(".TOPTEN.kestrel-lock-held"), c.stale ? "<missing>" : c.text);
    std::remove(".TOPTEN.kestrel-lock-held");
  }
}

TEST_F(PosixFileSystemTest, LeftoversAreRemovedKeptOrLeftAlone) {
  dir_.Write("TOPTEN.BBS", "current");
  const struct {
    std::string entry;
    std::string bytes;
    const char* fate;  // "removed", "left" or the name it is kept under
  } cases[] = {
      {".TOPTEN.BBS.kestrel-new-abcd1234", "half-written", "removed"},
      {".TOPTEN.BBS.kestrel-old-abcd1234", "current", "removed"},  // same bytes
      {".TOPTEN.BBS.kestrel-old-zz99zz99", "an older bulletin", "TOPTEN.BBS.kestrel-kept"},
      {".TOPTEN.BBS.kestrel-00000000", "old style", "removed"},  // the bulletin is there
      {".TOPTEN.ANS.kestrel-abcd1234", "old style, only copy", "TOPTEN.ANS.kestrel-kept"},
      {".TOPTEN.ANS.kestrel-new-abcd1234", "half-written", "removed"},
      {"TOPTEN.BBS.kestrel-kept-2", "kept on purpose", "left"},
      {".TOPTEN.BBS.kestrel-new-ABCD1234", "not a mark", "left"},
      {".TOPTEN.BBS.kestrel-old-abcd12345", "not a mark", "left"},
      {".TOPTEN.BBS.kestrel-abc", "not a mark", "left"},
      {".OTHER.BBS.kestrel-new-abcd1234", "another file's", "left"},
  };
  for (const auto& c : cases) dir_.Write(c.entry, c.bytes);
  // A hard link of the bulletin is a second name of it: removed.
  ASSERT_EQ(link("TOPTEN.BBS", ".TOPTEN.BBS.kestrel-old-11111111"), 0);
  // Not a regular file of this user: left alone, and the run goes on.
  ASSERT_EQ(mkdir(".TOPTEN.BBS.kestrel-new-dir00000", 0700), 0);
  ASSERT_EQ(symlink("TOPTEN.BBS", ".TOPTEN.BBS.kestrel-old-link0000"), 0);
  ASSERT_EQ(symlink("nowhere", ".TOPTEN.BBS.kestrel-link0000"), 0);
  ASSERT_EQ(mkfifo(".TOPTEN.BBS.kestrel-new-fifo0000", 0600), 0);
  std::set<std::string> alone = {".TOPTEN.BBS.kestrel-new-dir00000",
                                 ".TOPTEN.BBS.kestrel-old-link0000", ".TOPTEN.BBS.kestrel-link0000",
                                 ".TOPTEN.BBS.kestrel-new-fifo0000"};
  if (geteuid() == 0) {
    dir_.Write(".TOPTEN.BBS.kestrel-old-foreign0", "another user's");
    ASSERT_EQ(chown(".TOPTEN.BBS.kestrel-old-foreign0", 4321, 4321), 0);
    alone.insert(".TOPTEN.BBS.kestrel-old-foreign0");
  }
  RecordedNotices notices;
  for (const char* name : {"TOPTEN.BBS", "TOPTEN.ANS"}) {
    std::unique_ptr<Replacement> replacement;
    ASSERT_TRUE(files_->CreateReplacement(name, &notices, &replacement).ok()) << name;
    ASSERT_TRUE(replacement->Append("new").ok());
    ASSERT_TRUE(replacement->Finish().ok());
    ASSERT_TRUE(replacement->Commit().ok());
    ASSERT_TRUE(replacement->Settle().ok());
  }
  std::set<std::string> expected = alone;
  expected.insert({".TOPTEN.kestrel-lock", "TOPTEN.BBS", "TOPTEN.ANS"});
  for (const auto& c : cases) {
    const std::string fate = c.fate;
    if (fate == "removed") continue;
    const std::string name = fate == "left" ? c.entry : fate;
    expected.insert(name);
    EXPECT_EQ(dir_.Read(name), c.bytes) << c.entry;
  }
  EXPECT_EQ(dir_.Entries(), expected);
  EXPECT_EQ(notices.events,
            (std::vector<std::string>{"Kept an old TOPTEN.BBS as TOPTEN.BBS.kestrel-kept",
                                      "Kept an old TOPTEN.ANS as TOPTEN.ANS.kestrel-kept"}));
}

TEST_F(PosixFileSystemTest, TwoNamesForOneFileAreRefused) {
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"symbolic link", [] { symlink("TOPTEN.BBS", "TOPTEN.ANS"); }},
      {"hard link", [] { link("TOPTEN.BBS", "TOPTEN.ANS"); }},
      {"link to the file to be made",
       [] {
         std::remove("TOPTEN.BBS");
         symlink("TOPTEN.BBS", "TOPTEN.ANS");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Root follows no link to a file to be made (no owner vouches for it).
    if (geteuid() == 0 && &c == &cases[2]) continue;
    TempDirectory board;
    board.Write("TOPTEN.BBS", "old");
    c.make();
    const std::string old_bbs = board.Read("TOPTEN.BBS");
    std::unique_ptr<Replacement> bbs, ans;
    ASSERT_TRUE(files_->CreateReplacement("TOPTEN.BBS", nullptr, &bbs).ok());
    EXPECT_EQ(files_->CreateReplacement("TOPTEN.ANS", nullptr, &ans).message(),
              "Same file as TOPTEN.BBS");
    bbs.reset();
    EXPECT_EQ(board.Read("TOPTEN.BBS"), old_bbs);
    // Once the first is given up, the name is free again.
    EXPECT_EQ(Replace("TOPTEN.ANS", "new"), "");
  }
}

TEST_F(PosixFileSystemTest, AbandonedReplacementLeavesOldFileAndNoTemporary) {
  dir_.Write("TOPTEN.BBS", "old bulletin");
  // Given up before Finish, after Finish, and with both of a pair finished.
  for (int finished = 0; finished < 2; ++finished) {
    std::unique_ptr<Replacement> replacement;
    ASSERT_TRUE(files_->CreateReplacement("TOPTEN.BBS", nullptr, &replacement).ok());
    ASSERT_TRUE(replacement->Append("new bulletin, never committed").ok());
    EXPECT_EQ(dir_.Entries().size(), 3u);  // the temporary file and the lock beside it
    if (finished) {
      ASSERT_TRUE(replacement->Finish().ok());
    }
    replacement.reset();
    EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "old bulletin");
    EXPECT_EQ(dir_.Entries(), (std::set<std::string>{".TOPTEN.kestrel-lock", "TOPTEN.BBS"}));
  }
  dir_.Write("TOPTEN.ANS", "old colours");
  std::unique_ptr<Replacement> bbs;
  std::unique_ptr<Replacement> ans;
  ASSERT_TRUE(files_->CreateReplacement("TOPTEN.BBS", nullptr, &bbs).ok());
  ASSERT_TRUE(files_->CreateReplacement("TOPTEN.ANS", nullptr, &ans).ok());
  ASSERT_TRUE(bbs->Append("new bbs").ok());
  ASSERT_TRUE(ans->Append("new ans").ok());
  ASSERT_TRUE(bbs->Finish().ok());
  ASSERT_TRUE(ans->Finish().ok());
  EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "old bulletin");
  EXPECT_EQ(dir_.Read("TOPTEN.ANS"), "old colours");
  ASSERT_TRUE(bbs->Commit().ok());
  ASSERT_TRUE(ans->Commit().ok());
  bbs.reset();
  ans.reset();
  EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "new bbs");
  EXPECT_EQ(dir_.Read("TOPTEN.ANS"), "new ans");
  EXPECT_EQ(dir_.Entries(),
            (std::set<std::string>{".TOPTEN.kestrel-lock", "TOPTEN.ANS", "TOPTEN.BBS"}));
}

TEST_F(PosixFileSystemTest, ReplacementFailuresNameTheCauseAndLeaveNothing) {
  dir_.Write("TOPTEN/x", "");
  dir_.Write("file", "");
  ASSERT_EQ(mkfifo("PIPE.BBS", 0666), 0);
  ASSERT_EQ(symlink("nodir/x.bbs", "LINK.BBS"), 0);
  const std::set<std::string> before = dir_.Entries();
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"topten", "Is a directory"},
      {"\\", "Is a directory"},
      {"nodir\\TOPTEN.BBS", "Path not found"},
      {"file\\TOPTEN.BBS", "Path not found"},
      {"C:\\TOPTEN.BBS", "Path not found"},
      {"link.bbs", "Path not found"},
      {"pipe.bbs", "Not a regular file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Replace(c.path, "new"), c.message) << c.path;
  }
  EXPECT_EQ(dir_.Entries(), before);
  EXPECT_EQ(dir_.Entries("TOPTEN"), std::set<std::string>{"x"});
}

TEST_F(PosixFileSystemTest, FileTheRunMayNotWriteIsNotReplaced) {
  dir_.Write("TOPTEN.BBS", "old");
  ASSERT_EQ(chmod("TOPTEN.BBS", 0444), 0);
  ASSERT_EQ(chmod(".", 0777), 0);  // the directory itself stays writable
  // Root may write anything: run as an ordinary user for the moment.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(seteuid(65534), 0);
  }
  const std::string read_only = Replace("TOPTEN.BBS", "new");
  const std::string beside = Replace("OTHER.BBS", "new");
  if (root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_EQ(read_only, "Permission denied");
  EXPECT_EQ(beside, "");
  EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "old");
  EXPECT_EQ(dir_.Entries(),
            (std::set<std::string>{".OTHER.kestrel-lock", "OTHER.BBS", "TOPTEN.BBS"}));
}

TEST_F(PosixFileSystemTest, WriteFailureIsReportedAndRemovesTheTemporary) {
  // A file size limit makes the write fail as a full disk would.
  dir_.Write("TOPTEN.BBS", "old");
  struct rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  void (*previous_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::unique_ptr<Replacement> replacement;
  Status status = files_->CreateReplacement("TOPTEN.BBS", nullptr, &replacement);
  if (status.ok()) status = replacement->Append(std::string(200000, 'x'));
  if (status.ok()) status = replacement->Finish();
  replacement.reset();
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(status.message(), "File too large");
  EXPECT_EQ(dir_.Read("TOPTEN.BBS"), "old");
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{".TOPTEN.kestrel-lock", "TOPTEN.BBS"}));
}

}  // namespace
}  // namespace kestrel
