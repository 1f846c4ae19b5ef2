/*
 * Checks how a run started as root picks the board owner's identity and takes it on, from the pure
 * decision up to a real change of process IDs. The tests of the decision need no files, while
 * those of the lookup build small directories and rely on TempDirectory making each the current
 * one, since names and "." are relative. A change of identity cannot be undone, so those tests
 * fork a child, which reports its message, IDs and call count through a pipe as text. Cases that
 * give files to other users need root and are skipped without it.
 */
#include "platform/posix/posix_identity.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/posix_calls.h"
#include "testing/posix/faulty_posix_calls.h"
#include "testing/temp_directory.h"

namespace kestrel {
namespace {

// The numbers need no accounts behind them: ChooseIdentity only compares them, and lchown and
// chown take any number from root.
constexpr uid_t kAlice = 1001;
constexpr uid_t kBob = 1002;

// The stale owner cases guard the has_configuration flag. With directory 1001, no configuration
// and a leftover owner 1002, ChooseIdentity must put 0 in place of 1002 and pick 1001; reading the
// leftover would give kOwnersDiffer instead.
TEST(ChooseIdentityTest, OnlyABoardRootOwnsWhollyStaysRoot) {
  const struct {
    const char* label;
    uid_t directory;
    bool has_configuration;
    uid_t configuration;
    IdentityChoice::Kind kind;
    uid_t user;
  } cases[] = {
      {"both root", 0, true, 0, IdentityChoice::kStayRoot, 0},
      {"root directory, no configuration", 0, false, 0, IdentityChoice::kStayRoot, 0},
      {"both the same user", kAlice, true, kAlice, IdentityChoice::kBecomeUser, kAlice},
      {"user's directory, no configuration", kAlice, false, 0, IdentityChoice::kBecomeUser, kAlice},
      // The owner field of a missing file means nothing.
      {"user's directory, no configuration, stale owner", kAlice, false, kBob,
       IdentityChoice::kBecomeUser, kAlice},
      {"root directory, no configuration, stale owner", 0, false, kBob, IdentityChoice::kStayRoot,
       0},
      {"user's configuration in root's directory", 0, true, kBob, IdentityChoice::kBecomeUser,
       kBob},
      {"root's configuration in a user's directory", kAlice, true, 0, IdentityChoice::kBecomeUser,
       kAlice},
      {"two users", kAlice, true, kBob, IdentityChoice::kOwnersDiffer, 0},
      {"two users the other way", kBob, true, kAlice, IdentityChoice::kOwnersDiffer, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BoardOwners owners;
    owners.directory = c.directory;
    owners.has_configuration = c.has_configuration;
    owners.configuration = c.configuration;
    const IdentityChoice choice = ChooseIdentity(owners);
    EXPECT_EQ(choice.kind, c.kind);
    // The chosen user has a meaning only for kBecomeUser, so the user column of the other rows is
    // not compared.
    if (c.kind == IdentityChoice::kBecomeUser) {
      EXPECT_EQ(choice.user, c.user);
    }
  }
}

// The configuration is found as every other name is: as written, else the
// first entry in byte order that differs only in case.
TEST(FindBoardOwnersTest, FindsTheConfigurationAsTheRunWouldReadIt) {
  // Upper case sorts before lower case in byte order, so "Kestrel.cfg" wins over "kestrel.cfg"
  // when the exact name is missing. Names that are longer or shorter, such as "KESTREL.CFG.old"
  // and "KESTREL.CF", must not match at all.
  const struct {
    // A name ending in a slash is made as a directory, the others as files.
    std::vector<std::string> entries;
    const char* found;  // "" for none
  } cases[] = {
      {{}, ""},
      {{"KESTREL.CFG", "kestrel.cfg"}, "KESTREL.CFG"},
      {{"kestrel.cfg", "Kestrel.cfg", "KESTREL.CFG.old"}, "Kestrel.cfg"},
      {{"kestrel.cfgx", "KESTREL.CF"}, ""},
      {{"kestrel.CFG/"}, "kestrel.CFG"},  // a directory is an entry like any other
  };
  for (const auto& c : cases) {
    TempDirectory dir;
    for (const std::string& entry : c.entries) {
      if (entry.back() == '/') {
        ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
      } else {
        dir.Write(entry, "x");
      }
    }
    BoardOwners owners;
    // Filled with leftovers on purpose: the rows that find nothing pass only if FindBoardOwners
    // resets both fields itself.
    owners.has_configuration = true;
    owners.configuration_name = "stale";
    ASSERT_TRUE(FindBoardOwners(RealPosixCalls(), &owners).ok());
    EXPECT_EQ(owners.has_configuration, *c.found != '\0') << c.found;
    EXPECT_EQ(owners.configuration_name, c.found);
    struct stat info;
    // The expected owner and group are read back from the directory, so the test holds for
    // whichever user runs it.
    ASSERT_EQ(stat(".", &info), 0);
    EXPECT_EQ(owners.directory, info.st_uid);
    EXPECT_EQ(owners.directory_group, info.st_gid);
  }
}

TEST(FindBoardOwnersTest, AFailureToLookIsAFailure) {
  // Each row breaks a different step. "kestrel.cfg" is there so that the exact name gives ENOENT
  // and the lookup goes on to list the directory, where ReadDirectory fails; "KESTREL.CFG" fails
  // at once, because EIO is not taken as a missing file.
  const struct {
    const char* present;  // "" for none
    const char* failing;
    int error_number;
    const char* message;
  } cases[] = {
      {"KESTREL.CFG", "FstatAt", EIO, "Device I/O error"},
      {"kestrel.cfg", "ReadDirectory", EACCES, "Permission denied"},
      {"", "Fstat", EIO, "Device I/O error"},
      {"", "OpenAt", EMFILE, "Too many open files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    TempDirectory dir;
    if (*c.present != '\0') dir.Write(c.present, "x");
    FaultyPosixCalls calls;
    calls.FailEvery(c.failing, c.error_number);
    BoardOwners owners;
    EXPECT_EQ(FindBoardOwners(calls, &owners).message(), c.message);
    EXPECT_EQ(calls.bad_closes(), 0);
  }
}

// The owners of the entries themselves: a link's, never its target's.
TEST(FindBoardOwnersTest, TakesTheOwnersOfTheEntriesWithoutFollowingLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  TempDirectory dir;
  dir.Write("target", "x");
  ASSERT_EQ(symlink("target", "kestrel.cfg"), 0);
  // lchown changes the link and leaves the target with its creator, root. A lookup that followed
  // the link would therefore report 0 instead of 1002.
  ASSERT_EQ(lchown("kestrel.cfg", kBob, kBob), 0);
  // The group differs from both user numbers, so a mix-up of user and group would show.
  ASSERT_EQ(chown(".", kAlice, 4321), 0);
  BoardOwners owners;
  ASSERT_TRUE(FindBoardOwners(RealPosixCalls(), &owners).ok());
  EXPECT_EQ(owners.directory, kAlice);
  EXPECT_EQ(owners.directory_group, 4321u);
  EXPECT_TRUE(owners.has_configuration);
  EXPECT_EQ(owners.configuration, kBob);
}

// A user ID with no passwd entry (and no group of that number), from 61000 up.
uid_t UnknownUser(uid_t after = 60999) {
  // The group is checked too because the caller uses the same number as a group ID. Passing an
  // earlier result as after gives a second, different user.
  for (uid_t user = after + 1;; ++user) {
    if (getpwuid(user) == nullptr && getgrgid(user) == nullptr) return user;
  }
}

// What a child process was after TakeBoardOwnersIdentity.
struct Outcome {
  std::string message;  // the status's
  std::string ids;      // "uid euid gid egid groups ...", then " root" if it got root back
  std::string calls;    // how many system calls went through the table
};

// Runs TakeBoardOwnersIdentity in a child process in the current directory,
// so that the test's own process keeps its identity. The child starts as
// root with root's group and group 4242 as its groups or, when become_first
// is not 0, becomes that user itself first.
Outcome TakeIdentityInAChild(uid_t become_first = 0) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {"<no pipe>", "", ""};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    const gid_t root_groups[] = {0, 4242};
    // Groups go first, then the group ID, then the user ID: once setuid has given up root, the
    // other two calls would be refused.
    if (become_first == 0 ? setgroups(2, root_groups) != 0
                          : setgroups(0, nullptr) != 0 || setgid(become_first) != 0 ||
                                setuid(become_first) != 0) {
      // _exit skips the exit handlers and the stdio buffers copied from the test process, which
      // would otherwise run or be written twice. Codes 2 and 3 tell a failed setup from a report
      // that was not written whole.
      _exit(2);
    }
    FaultyPosixCalls calls;
    const Status status = TakeBoardOwnersIdentity(calls);
    std::string text = status.message() + "\n" + std::to_string(getuid()) + " " +
                       std::to_string(geteuid()) + " " + std::to_string(getgid()) + " " +
                       std::to_string(getegid()) + " groups";
    gid_t groups[64];
    const int count = getgroups(64, groups);
    for (int i = 0; i < count; ++i) text += " " + std::to_string(groups[i]);
    // Tried only after the IDs are in the text, since success changes the effective ID. It
    // succeeds if the real or saved ID is still 0, and the added word then breaks the comparison
    // with Ids.
    if (geteuid() != 0 && seteuid(0) == 0) text += " root";
    text += "\n" + std::to_string(calls.calls().size());
    if (write(pipe_ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      _exit(3);
    }
    _exit(0);
  }
  // The parent must drop its own write end before reading, or read would never see the end of the
  // data.
  close(pipe_ends[1]);
  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
  close(pipe_ends[0]);
  int wait_status = 0;
  // Waiting comes after the reading, so a child blocked on a full pipe cannot hang the test. A
  // failed fork is tested first, because waitpid with -1 would wait for any child.
  if (child < 0 || waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status) ||
      WEXITSTATUS(wait_status) != 0) {
    return {"<child failed>", text, ""};
  }
  // The first and last newlines bound the IDs: "\n0 0 0 0 groups 0 4242\n9" gives an empty
  // message, the IDs and "9".
  const size_t first = text.find('\n');
  const size_t second = text.rfind('\n');
  return {text.substr(0, first), text.substr(first + 1, second - first - 1),
          text.substr(second + 1)};
}

// The ids of a process that is user and group through and through.
std::string Ids(uid_t user, gid_t group, const std::string& groups) {
  return std::to_string(user) + " " + std::to_string(user) + " " + std::to_string(group) + " " +
         std::to_string(group) + " groups" + (groups.empty() ? "" : " " + groups);
}

TEST(TakeBoardOwnersIdentityTest, RootBecomesTheBoardsOwnerForGood) {
  if (geteuid() != 0) GTEST_SKIP() << "changing identity needs root";
  const uid_t unknown = UnknownUser();
  const uid_t other = UnknownUser(unknown);
  const gid_t group = static_cast<gid_t>(unknown);
  const std::string u = std::to_string(unknown);
  const std::string o = std::to_string(other);
  const std::string g = std::to_string(group);
  const struct passwd* nobody = getpwnam("nobody");
  // Exactly what the child set up, so a refused change must leave even the supplementary groups
  // untouched.
  const std::string still_root = "0 0 0 0 groups 0 4242";
  const struct {
    const char* label;
    uid_t directory;
    gid_t directory_group;
    const char* configuration;  // nullptr: none
    uid_t configuration_owner;
    std::string message;
    std::string ids;  // after the call
  } cases[] = {
      {"root's board", 0, 0, "KESTREL.CFG", 0, "", still_root},
      {"user without passwd entry: the directory's group only", unknown, group, "KESTREL.CFG",
       unknown, "", Ids(unknown, group, g)},
      {"no configuration: the directory's owner", unknown, group, nullptr, 0, "",
       Ids(unknown, group, g)},
      {"configuration in another case, in root's directory", 0, group, "kestrel.Cfg", unknown, "",
       Ids(unknown, group, g)},
      {"directory's group is root's", unknown, 0, nullptr, 0,
       "Cannot run as " + u + ": no passwd entry and the directory's group is root", still_root},
      {"two owners", unknown, group, "KESTREL.CFG", other,
       "KESTREL.CFG belongs to " + o + ", its directory to " + u + ": run as one of them",
       still_root},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDirectory dir;
    if (c.configuration != nullptr) {
      dir.Write(c.configuration, "x");
      ASSERT_EQ(lchown(c.configuration, c.configuration_owner, c.directory_group), 0);
    }
    ASSERT_EQ(chown(".", c.directory, c.directory_group), 0);
    const Outcome outcome = TakeIdentityInAChild();
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.ids, c.ids);
  }
  // A user of the passwd database gets its group and its groups.
  if (nobody != nullptr) {
    SCOPED_TRACE("nobody");
    TempDirectory dir;
    // Root's group on the directory would stop a user without a passwd entry; here the passwd
    // group is used instead, and group 0 must not appear.
    ASSERT_EQ(chown(".", nobody->pw_uid, 0), 0);
    const Outcome outcome = TakeIdentityInAChild();
    EXPECT_EQ(outcome.message, "");
    // Only the start is compared, as the supplementary groups depend on the machine.
    EXPECT_EQ(outcome.ids.rfind(Ids(nobody->pw_uid, nobody->pw_gid, ""), 0), 0u) << outcome.ids;
    EXPECT_EQ(outcome.ids.find(" 0"), std::string::npos) << outcome.ids;
  }
}

TEST(TakeBoardOwnersIdentityTest, AnotherUserLooksAtNothingAndStaysItself) {
  TempDirectory dir;
  if (geteuid() != 0) {
    // No child is needed here, since a process that is not root returns before changing anything.
    FaultyPosixCalls calls;
    EXPECT_TRUE(TakeBoardOwnersIdentity(calls).ok());
    EXPECT_TRUE(calls.calls().empty());
    return;
  }
  const uid_t unknown = UnknownUser();
  // The directory belongs to a third user, so the child's IDs show that its owner was not taken
  // into account.
  ASSERT_EQ(chown(".", UnknownUser(unknown), 0), 0);
  const Outcome outcome = TakeIdentityInAChild(unknown);
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(outcome.ids, Ids(unknown, unknown, ""));
  EXPECT_EQ(outcome.calls, "0");
}

}  // namespace
}  // namespace kestrel
