/*
 * Checks a FaultyFileSystem laid over another file system: a chosen call of a chosen kind fails
 * with a chosen message, and the calls around it behave as usual. Round makes one call of each
 * file kind, so in the first test the number of a round is also the number of the call within its
 * kind. That test runs three rounds per kind in a fresh directory, with the fault set for the
 * second. The other two tests cover what is counted, errors that come from the base, and the
 * taking of rights, which has to stay away from the base.
 */
#include "testing/faulty_file_system.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/platform.h"
#include "testing/memory_file_system.h"
#include "testing/temp_directory.h"

namespace kestrel {
namespace {

// The kinds Round can reach. kTakeRights is left out because it touches no file and has a test of
// its own below.
const FileCall kAllCalls[] = {FileCall::kOpen,   FileCall::kRead,   FileCall::kLength,
                              FileCall::kClose,  FileCall::kCreate, FileCall::kWrite,
                              FileCall::kFinish, FileCall::kCommit};

// One call of every kind: reads IN.DAT, then replaces OUT.BBS with content,
// each step of the replacement only after the one before succeeded.
// Returns each kind's outcome ("" for success); a kind not reached is
// missing.
std::map<FileCall, std::string> Round(FaultyFileSystem& files, const std::string& content) {
  std::map<FileCall, std::string> outcome;
  std::unique_ptr<ReadableFile> file;
  outcome[FileCall::kOpen] = files.OpenForReading("in.dat", &file).message();
  // A failed open skips the three calls on the file but not the replacement, so a fault in reading
  // must still let OUT.BBS be replaced.
  if (file != nullptr) {
    char buffer[16];
    size_t got = 99;
    outcome[FileCall::kRead] = file->Read(sizeof buffer, buffer, &got).message();
    // A failed read has to set got to 0 as well: the 99 put there beforehand would not give the
    // empty string expected here.
    EXPECT_EQ(std::string(buffer, got), outcome[FileCall::kRead].empty() ? "input" : "");
    uint64_t length = 0;
    outcome[FileCall::kLength] = file->Length(&length).message();
    // Reached even when Read or Length failed, so a round that opens the file counts one call of
    // each reading kind.
    outcome[FileCall::kClose] = file->Close().message();
  }
  std::unique_ptr<Replacement> replacement;
  outcome[FileCall::kCreate] = files.CreateReplacement("OUT.BBS", nullptr, &replacement).message();
  // The early returns from here on destroy an unfinished replacement; the test then expects no
  // temporary file to remain.
  if (replacement == nullptr) return outcome;
  outcome[FileCall::kWrite] = replacement->Append(content).message();
  if (!outcome[FileCall::kWrite].empty()) return outcome;
  outcome[FileCall::kFinish] = replacement->Finish().message();
  if (!outcome[FileCall::kFinish].empty()) return outcome;
  outcome[FileCall::kCommit] = replacement->Commit().message();
  return outcome;
}

TEST(FaultyFileSystemTest, FailsOnlyTheChosenCallWithoutReachingTheBase) {
  std::map<FileCall, std::string> all_ok;
  for (FileCall call : kAllCalls) all_ok[call] = "";
  for (FileCall failing : kAllCalls) {
    SCOPED_TRACE(static_cast<int>(failing));
    TempDirectory dir;
    dir.Write("IN.DAT", "input");
    std::unique_ptr<FileSystem> posix = NewFileSystem();
    FaultyFileSystem files(posix.get());
    // The 2 picks the second call of the kind, which is the one in the second round.
    files.FailCall(failing, 2, "Injected fault");

    EXPECT_EQ(Round(files, "first"), all_ok);
    EXPECT_EQ(dir.Read("OUT.BBS"), "first");

    std::map<FileCall, std::string> second = Round(files, "second");
    // If the round never reached the failing kind, operator[] adds an empty message and this check
    // fails, so a skipped call cannot pass for an injected one.
    EXPECT_EQ(second[failing], "Injected fault");
    for (const auto& [call, message] : second) {
      if (call != failing) {
        EXPECT_EQ(message, "") << static_cast<int>(call);
      }
    }
    // A failed create, write, finish or commit leaves the file of the first
    // round, and no temporary file is left either way.
    const bool replaced = failing != FileCall::kCreate && failing != FileCall::kWrite &&
                          failing != FileCall::kFinish && failing != FileCall::kCommit;
    EXPECT_EQ(dir.Read("OUT.BBS"), replaced ? "second" : "first");
    // The lock file stays once a replacement has started.
    std::set<std::string> entries = dir.Entries();
    entries.erase(".OUT.kestrel-lock");
    EXPECT_EQ(entries, (std::set<std::string>{"IN.DAT", "OUT.BBS"}));

    EXPECT_EQ(Round(files, "third"), all_ok);
    EXPECT_EQ(dir.Read("OUT.BBS"), "third");
    // One call per round, the failed one included. Only the failing kind is sure to reach 3: after
    // a failed create, for example, write is counted in just two rounds.
    EXPECT_EQ(files.CallCount(failing), 3);
  }
}

TEST(FaultyFileSystemTest, ForwardsProbesUncountedAndPassesBaseErrorsOn) {
  TempDirectory dir;
  dir.Write("KESTREL.CFG", "");
  std::unique_ptr<FileSystem> posix = NewFileSystem();
  FaultyFileSystem files(posix.get());
  // The missing file takes call 1 and the existing one call 2. Were the two probes counted, the
  // fault would be used up before the second open.
  files.FailCall(FileCall::kOpen, 2, "Injected fault");
  EXPECT_TRUE(files.RegularFileMatches("kestrel.cfg"));
  EXPECT_FALSE(files.RegularFileMatches("missing.cfg"));
  std::unique_ptr<ReadableFile> file;
  EXPECT_EQ(files.OpenForReading("missing.cfg", &file).message(), "File not found");
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(files.OpenForReading("kestrel.cfg", &file).message(), "Injected fault");
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(files.CallCount(FileCall::kOpen), 2);
  for (FileCall call : kAllCalls) {
    if (call != FileCall::kOpen) {
      EXPECT_EQ(files.CallCount(call), 0) << static_cast<int>(call);
    }
  }
}

// A base that would change the identity of the test's own process, were it
// reached; here it only says so.
class IdentityChangingFileSystem : public MemoryFileSystem {
 public:
  Status TakeBoardOwnersRights() override { return Status::Error("the base was reached"); }
};

TEST(FaultyFileSystemTest, TakesNoRightsThroughTheBaseAndFailsWhenTold) {
  IdentityChangingFileSystem base;
  FaultyFileSystem files(&base);
  files.FailCall(FileCall::kTakeRights, 2, "Cannot run as alice: Permission denied");
  // An empty message here shows that the wrapper answered by itself, since the base would have
  // returned its own error.
  EXPECT_EQ(files.TakeBoardOwnersRights().message(), "");
  EXPECT_EQ(files.TakeBoardOwnersRights().message(), "Cannot run as alice: Permission denied");
  EXPECT_EQ(files.TakeBoardOwnersRights().message(), "");
  EXPECT_EQ(files.CallCount(FileCall::kTakeRights), 3);
}

}  // namespace
}  // namespace kestrel
