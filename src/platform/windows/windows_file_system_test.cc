// The Windows file system on the real (under Wine, emulated) Win32 calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/windows/windows_platform.h"
#include "platform/windows/windows_replacement.h"
#include "platform/windows/windows_signals.h"
#include "testing/replace_file.h"
#include "testing/temp_directory.h"
#include "testing/windows/faulty_windows_calls.h"

namespace kestrel {
namespace {

// Gives the message of the Status from opening the path, which is empty on success. The file that
// was opened is destroyed on return, so no reader is left over when the caller goes on to replace
// the same path.
std::string OpenMessage(FileSystem& files, const std::string& dos_path) {
  std::unique_ptr<ReadableFile> file;
  return files.OpenForReading(dos_path, &file).message();
}

TEST(WindowsFileSystemTest, ReplacesTheExistingFileInItsOwnLetterCase) {
  // The relative names in these tests resolve inside this directory, so it has to be made before
  // the first call that touches a file.
  TempDirectory dir;
  dir.Write("topten.bbs", "old");
  auto files = NewWindowsFileSystem();
  // Asking for TOPTEN.BBS must find topten.bbs. The exact set of entries below then shows that its
  // spelling survived and that no temporary file stayed behind.
  EXPECT_EQ(ReplaceFile(*files, "TOPTEN.BBS", "new"), "");
  // The lock file is named after the file in its own letter case.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{".topten.kestrel-lock", "topten.bbs"}));
  EXPECT_EQ(dir.Read("topten.bbs"), "new");
  // Here the directory is missing, which gives a different message from a missing last component:
  // MISSING.BBS in the next test gives "File not found".
  EXPECT_EQ(ReplaceFile(*files, "bbs\\NEW.ANS", "x"), "Path not found");
  EXPECT_EQ(ReplaceFile(*files, "FRESH.ANS", "fresh"), "");
  EXPECT_EQ(dir.Read("FRESH.ANS"), "fresh");
}

TEST(WindowsFileSystemTest, RefusesDevicesDirectoriesAndNamesWindowsForbids) {
  TempDirectory dir;
  dir.Write("sub/KEEP.BBS", "keep");
  dir.Write("LOCKED.BBS", "locked");
  // The read-only attribute refuses the replacement but not the reading, hence the one row below
  // whose create message is an error while its open message is empty.
  ASSERT_TRUE(SetFileAttributesW(L"LOCKED.BBS", FILE_ATTRIBUTE_READONLY));
  auto files = NewWindowsFileSystem();
  // An empty message means success. The create column is what ReplaceFile returns and the open
  // column what OpenMessage returns.
  const struct {
    const char* path;
    const char* create;
    const char* open;
  } cases[] = {
      {"NUL.BBS", "Not a regular file", "Not a regular file"},
      {"com1.ans", "Not a regular file", "Not a regular file"},
      {"Aux .BBS", "Not a regular file", "Not a regular file"},
      {"sub", "Is a directory", "Is a directory"},
      {"LOCKED.BBS", "Permission denied", ""},
      {"TOP?.BBS", "Invalid argument", "Invalid argument"},
      {"MISSING.BBS", "", "File not found"},
      {"sub\\KEEP.BBS:stream", "File not found", "File not found"},
  };
  // Opening comes first because the replacement creates MISSING.BBS; in the other order its "File
  // not found" could not be seen.
  for (const auto& c : cases) {
    EXPECT_EQ(OpenMessage(*files, c.path), c.open) << c.path;
    EXPECT_EQ(ReplaceFile(*files, c.path, "new"), c.create) << c.path;
  }
  EXPECT_EQ(dir.Read("sub/KEEP.BBS"), "keep");
  EXPECT_EQ(dir.Read("LOCKED.BBS"), "locked");
  // Windows refuses to delete a read-only file, so the attribute is cleared before the directory
  // goes out of scope.
  SetFileAttributesW(L"LOCKED.BBS", FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFileSystemTest, ProbesRegularFilesWithKestrelsWildcards) {
  TempDirectory dir;
  dir.Write("KESTREL.CFG", "");
  dir.Write("bbs/MWORK/USERS.DAT", "");
  dir.Write("folder.cfg/x", "");
  auto files = NewWindowsFileSystem();
  // A pattern has to cover the whole name, and "?" stands for one character: K?STREL.CFG matches
  // KESTREL.CFG, while in K?TREL.CFG one "?" would have to stand for "ES". Directories don't
  // count, so "bbs\\*" finds nothing although bbs holds MWORK.
  const struct {
    const char* path;
    bool found;
  } cases[] = {
      {"kestrel.cfg", true},
      {"*.CFG", true},
      {"K?STREL.CFG", true},
      {"K?TREL.CFG", false},
      {"*", true},
      {"bbs\\mwork\\*.dat", true},
      {"bbs/MWORK/USERS.DAT", true},
      {"bbs\\*", false},
      {"folder.cfg", false},
      {"FOLDER.*", false},
      {"NUL", false},
      {"missing\\*.DAT", false},
      {"", false},
      {"KESTREL.CF?", true},
      {"*.C", false},
  };
  for (const auto& c : cases) EXPECT_EQ(files->RegularFileMatches(c.path), c.found) << c.path;
}

TEST(WindowsFileSystemTest, ABulletinTheBoardHoldsOpenIsTriedAgainThenInUse) {
  TempDirectory dir;
  dir.Write("TOPTEN.BBS", "old");
  FaultyWindowsCalls calls;
  auto files = NewWindowsFileSystem(WindowsFileSystemOptions{&calls, 1000});
  // Sharing only reading makes Windows refuse to rename or delete the file until this handle is
  // closed.
  HANDLE reader =
      CreateFileW(L"TOPTEN.BBS", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReplaceFile(*files, "TOPTEN.BBS", "new"), "File in use");
  // The old file's hidden second name cannot go while the file is held
  // without delete sharing; the next run removes it.
  std::set<std::string> left = dir.Entries();
  // The erase both checks that the lock file is there and takes it out of the set, leaving at most
  // the bulletin and its hidden second name.
  EXPECT_EQ(left.erase(".TOPTEN.kestrel-lock"), 1u);
  EXPECT_LE(left.size(), 2u);
  // Whatever names remain must still hold the old bytes: a refused replacement neither loses the
  // bulletin nor leaves the new text lying about.
  for (const std::string& name : left) EXPECT_EQ(dir.Read(name), "old") << name;
  CloseHandle(reader);
  EXPECT_EQ(ReplaceFile(*files, "TOPTEN.BBS", "new"), "");
  EXPECT_EQ(dir.Read("TOPTEN.BBS"), "new");
  // The exact set shows that the second run also cleared away anything the refused one left.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{".TOPTEN.kestrel-lock", "TOPTEN.BBS"}));
}

TEST(WindowsFileSystemTest, LeftoversAreRemovedKeptOrLeftAlone) {
  TempDirectory dir;
  dir.Write("TOPTEN.BBS", "old");
  dir.Write(".TOPTEN.BBS.kestrel-new-abcd1234", "temporary");
  dir.Write(".TOPTEN.BBS.kestrel-old-abcd1234", "old");               // same bytes
  // These bytes differ from the bulletin's, so this may be the last copy of something and gets a
  // visible name instead of being removed.
  dir.Write(".topten.bbs.kestrel-old-zz99zz99", "the only copy");     // kept
  dir.Write(".TOPTEN.BBS.kestrel-00000000", "old style");             // the bulletin is there
  dir.Write(".TOPTEN.ANS.kestrel-abcd1234", "old style, only copy");  // kept
  // The ending has nine characters where those of the recognized leftovers have eight, so the file
  // is left alone.
  dir.Write(".TOPTEN.BBS.kestrel-toolong12", "not ours");
  // Takes the first name a kept copy would get, which forces the copy of zz99zz99 to the suffix
  // "-2" and shows that an earlier kept file is not overwritten.
  dir.Write("TOPTEN.BBS.kestrel-kept", "kept");
  // The name fits the pattern of a temporary file, but it belongs to a directory and so must
  // survive.
  ASSERT_TRUE(CreateDirectoryW(L".TOPTEN.BBS.kestrel-new-dir00000", nullptr));
  // A second name for the bulletin itself, not a copy. It must go without harm to TOPTEN.BBS.
  ASSERT_TRUE(CreateHardLinkW(L".TOPTEN.BBS.kestrel-old-11111111", L"TOPTEN.BBS", nullptr));
  auto files = NewWindowsFileSystem();
  struct Notes : ReplacementNotices {
    void WaitStarted(const std::string&) override {}
    void WaitEnded() override {}
    void Note(const std::string& text) override { notes.push_back(text); }
    std::vector<std::string> notes;
  } notices;
  // The order of the names fixes the order of the expected notes. Each pass takes a replacement
  // through all its steps, from Append and Finish to Commit and Settle, before the next one is
  // created.
  for (const char* name : {"TOPTEN.BBS", "TOPTEN.ANS"}) {
    std::unique_ptr<Replacement> replacement;
    ASSERT_TRUE(files->CreateReplacement(name, &notices, &replacement).ok()) << name;
    ASSERT_TRUE(replacement->Append("new").ok());
    ASSERT_TRUE(replacement->Finish().ok());
    ASSERT_TRUE(replacement->Commit().ok());
    ASSERT_TRUE(replacement->Settle().ok());
  }
  EXPECT_EQ(dir.Entries(),
            (std::set<std::string>{".TOPTEN.BBS.kestrel-new-dir00000",
                                   ".TOPTEN.BBS.kestrel-toolong12", ".TOPTEN.kestrel-lock",
                                   "TOPTEN.ANS", "TOPTEN.ANS.kestrel-kept", "TOPTEN.BBS",
                                   "TOPTEN.BBS.kestrel-kept", "TOPTEN.BBS.kestrel-kept-2"}));
  EXPECT_EQ(dir.Read("TOPTEN.BBS.kestrel-kept"), "kept");
  EXPECT_EQ(dir.Read("TOPTEN.BBS.kestrel-kept-2"), "the only copy");
  EXPECT_EQ(dir.Read("TOPTEN.ANS.kestrel-kept"), "old style, only copy");
  // Only the two kept copies are announced; the leftovers that were removed cause no note.
  EXPECT_EQ(notices.notes,
            (std::vector<std::string>{"Kept an old TOPTEN.BBS as TOPTEN.BBS.kestrel-kept-2",
                                      "Kept an old TOPTEN.ANS as TOPTEN.ANS.kestrel-kept"}));
}

TEST(WindowsFileSystemTest, AnotherRunsLockFileMakesTheRunWaitAndSaySo) {
  // A fresh keyboard: no break or termination an earlier test recorded
  // ends the wait.
  auto keyboard = NewWindowsKeyboard();
  TempDirectory dir;
  dir.Write("TOPTEN.BBS", "old");
  // The limit of 1300 comes out as "2 s" in the message below, so a part of a second is rounded
  // up.
  auto files = NewWindowsFileSystem(WindowsFileSystemOptions{&RealWindowsCalls(), 1300});
  // A share mode of 0 makes every other attempt to open the lock file fail while this handle is
  // open, just as another run holding it would.
  HANDLE other = CreateFileW(L".TOPTEN.kestrel-lock", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  struct Waits : ReplacementNotices {
    void WaitStarted(const std::string& dos_path) override { events.push_back("wait " + dos_path); }
    void WaitEnded() override { events.push_back("end"); }
    void Note(const std::string&) override {}
    std::vector<std::string> events;
  } notices;
  std::unique_ptr<Replacement> replacement;
  // The lock is named after TOPTEN without its extension, so holding it blocks TOPTEN.ANS as well
  // as TOPTEN.BBS.
  EXPECT_EQ(files->CreateReplacement("TOPTEN.ANS", &notices, &replacement).message(),
            "Bulletins in use by another run for 2 s");
  // WaitEnded has to come even when the wait fails, so that each WaitStarted is paired with an
  // end.
  EXPECT_EQ(notices.events, (std::vector<std::string>{"wait TOPTEN.ANS", "end"}));
  CloseHandle(other);
  EXPECT_EQ(ReplaceFile(*files, "TOPTEN.BBS", "new"), "");
  EXPECT_EQ(dir.Read("TOPTEN.BBS"), "new");
  // The pair shares one lock in the process; the file is kept and hidden.
  std::unique_ptr<Replacement> bbs, ans;
  // Both replacements are alive at once: the second must succeed while the first still holds the
  // lock. Null notices are allowed.
  ASSERT_TRUE(files->CreateReplacement("TOPTEN.BBS", nullptr, &bbs).ok());
  EXPECT_TRUE(files->CreateReplacement("topten.ans", nullptr, &ans).ok());
  const DWORD attributes = GetFileAttributesW(L".TOPTEN.kestrel-lock");
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST(WindowsFileSystemTest, ALockFileThatIsADirectoryAndTwoNamesForOneFileAreRefused) {
  TempDirectory dir;
  dir.Write("TOPTEN.BBS", "old");
  auto files = NewWindowsFileSystem();
  // A directory in the lock file's place gives an error that names it, and the bulletin is not
  // replaced.
  ASSERT_TRUE(CreateDirectoryW(L".TOPTEN.kestrel-lock", nullptr));
  EXPECT_EQ(ReplaceFile(*files, "TOPTEN.BBS", "new"),
            ".TOPTEN.kestrel-lock is not a lock file of this user");
  ASSERT_TRUE(RemoveDirectoryW(L".TOPTEN.kestrel-lock"));
  // Both names now lead to the same file, so replacing the two as a pair would make no sense. The
  // first replacement is still alive when the second is asked for.
  ASSERT_TRUE(CreateHardLinkW(L"TOPTEN.ANS", L"TOPTEN.BBS", nullptr));
  std::unique_ptr<Replacement> bbs, ans;
  ASSERT_TRUE(files->CreateReplacement("TOPTEN.BBS", nullptr, &bbs).ok());
  EXPECT_EQ(files->CreateReplacement("TOPTEN.ANS", nullptr, &ans).message(),
            "Same file as TOPTEN.BBS");
  // Dropping a replacement that was never committed leaves the bulletin as it was.
  bbs.reset();
  EXPECT_EQ(dir.Read("TOPTEN.BBS"), "old");
}

TEST(WindowsFileSystemTest, ReadsWhatWasWrittenAndItsLength) {
  TempDirectory dir;
  std::string big(200000, 'x');
  // Every seventh byte runs through the values 0 to 250, among them carriage return, line feed and
  // Ctrl+Z, so any text translation or misplaced block would show.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i % 251);
  auto files = NewWindowsFileSystem();
  ASSERT_EQ(ReplaceFile(*files, "BIG.DAT", big), "");
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(files->OpenForReading("big.dat", &file).ok());
  uint64_t length = 0;
  ASSERT_TRUE(file->Length(&length).ok());
  EXPECT_EQ(length, big.size());
  // Asks for ten bytes more than the file has, so the count must stop at the file's end, at
  // 200000.
  std::string back(big.size() + 10, '\0');
  size_t got = 0;
  ASSERT_TRUE(file->Read(back.size(), back.data(), &got).ok());
  back.resize(got);
  EXPECT_EQ(back, big);
  EXPECT_TRUE(file->Close().ok());
  // A second Close reports an error and does nothing worse.
  EXPECT_EQ(file->Close().message(), "Bad file handle");
}

// Once a break or a termination is recorded, Read says so and reads
// nothing; after the break is taken it reads on.
TEST(WindowsFileSystemTest, ReadsAreInterruptedWhileAStopWaits) {
  TempDirectory dir;
  auto files = NewWindowsFileSystem();
  ASSERT_EQ(ReplaceFile(*files, "KESTREL.CFG", std::string(10000, '\0')), "");
  for (DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}, DWORD{CTRL_CLOSE_EVENT}}) {
    SCOPED_TRACE(event);
    // Each pass needs a live keyboard, since events are recorded only while one exists, and a new
    // one, since its constructor clears the termination or break of the pass before.
    std::unique_ptr<Keyboard> keyboard = NewWindowsKeyboard();
    std::unique_ptr<ReadableFile> file;
    ASSERT_TRUE(files->OpenForReading("KESTREL.CFG", &file).ok());
    char buffer[4096];
    size_t got = 0;
    ASSERT_TRUE(file->Read(sizeof buffer, buffer, &got).ok());
    EXPECT_EQ(got, sizeof buffer);
    ASSERT_TRUE(RecordConsoleControl(event));
    const Status status = file->Read(sizeof buffer, buffer, &got);
    EXPECT_EQ(status.message(), "Interrupted");
    EXPECT_EQ(got, 0u);
    if (event == CTRL_CLOSE_EVENT) {
      EXPECT_EQ(keyboard->TerminationSignal(), kWindowsHangUp);
    } else {
      EXPECT_TRUE(keyboard->TakeBreak());
      // Two full reads take 8192 of the 10000 bytes, so this one can fill the buffer only if the
      // interrupted read left enough of the file unread.
      ASSERT_TRUE(file->Read(sizeof buffer, buffer, &got).ok());
      EXPECT_EQ(got, sizeof buffer);
    }
    EXPECT_TRUE(file->Close().ok());
  }
}

}  // namespace
}  // namespace kestrel
