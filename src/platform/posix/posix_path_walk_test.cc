/*
 * Runs the path walk, the open that follows it and the wildcard probe on a fake host, and compares
 * where each one ends, or the message it fails with, against tables of expected text. MakeHost
 * lays out a common tree; a case may plant its own entries on top, and the user is set last,
 * before the walk that reads it. RunCases drives the walk tables and also holds the joint probe
 * and read to the answers of two separate walks. Targets live in inner blocks so that their
 * descriptors are closed before the open ones are counted.
 */
#include "platform/posix/posix_path_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/dos_path.h"
#include "testing/posix/fake_posix_calls.h"

namespace kestrel {
namespace {

// Id 0 switches on the walk's further checks of who owns the end; the other ids are compared just
// for equality.
constexpr uid_t kRoot = 0;
constexpr uid_t kBoard = 1000;  // the board's account
constexpr uid_t kOther = 2000;  // another user of the host
constexpr uid_t kDoor = 3000;   // a door program's account, which owns nothing here

// A host with a board at /bbs (the current directory), owned by the board's
// account, beside root's and another user's files.
void MakeHost(FakePosixCalls& calls) {
  calls.MakeDirectory("/proc", kRoot);
  calls.MakeDirectory("/proc/4242", kRoot);
  // A root-owned link with a relative text, which makes "/proc/self/../../etc" a chain: self
  // becomes 4242, the two ".." climb to /proc and then "/", and etc is looked up there.
  calls.MakeLink("/proc/self", "4242", kRoot);
  calls.MakeDirectory("/etc", kRoot);
  calls.MakeFile("/etc/shadow", kRoot, 0600);
  calls.MakeDirectory("/etc/cron.daily", kRoot);
  calls.MakeFile("/etc/cron.daily/job", kRoot, 0755);
  calls.MakeDirectory("/home", kRoot);
  calls.MakeDirectory("/home/other", kOther);
  calls.MakeFile("/home/other/TOPTEN.BBS", kOther);
  calls.MakeFile("/home/other/notes", kOther);
  // Root's directory with entries of other owners. For a root run the directory's owner is 0, so a
  // file here need not belong to that owner, but a link here must still be root's own to be
  // followed.
  calls.MakeDirectory("/shared", kRoot, 01777);
  calls.MakeFile("/shared/USERS.DAT", kBoard);
  calls.MakeLink("/shared/BOARD.LNK", "/bbs/KESTREL.CFG", kBoard);
  calls.MakeLink("/shared/OTHER.LNK", "/bbs/KESTREL.CFG", kOther);
  calls.MakeDirectory("/usr", kRoot);
  // Root's link in root's directory, so its owner matches the directory's and users other than
  // root may follow it too.
  calls.MakeLink("/usr/bbs.lnk", "/bbs/store/real.bbs", kRoot);
  calls.MakeDirectory("/rootbbs", kRoot);
  calls.MakeFile("/rootbbs/TOPTEN.BBS", kRoot);
  calls.MakeLink("/rootbbs/LINK.BBS", "TOPTEN.BBS", kRoot);
  calls.MakeLink("/rootbbs/NOTES", "/home/other/notes", kRoot);
  calls.MakeDirectory("/bbs", kBoard);
  calls.MakeFile("/bbs/KESTREL.CFG", kBoard);
  calls.MakeDirectory("/bbs/MWORK", kBoard);
  calls.MakeFile("/bbs/MWORK/USERS.DAT", kBoard);
  calls.MakeDirectory("/bbs/store", kBoard);
  calls.MakeFile("/bbs/store/real.bbs", kBoard);
  calls.MakeFifo("/bbs/PIPE.DAT", kBoard);
  // Relative paths start at ".", so from here on "KESTREL.CFG" in a case means /bbs/KESTREL.CFG.
  calls.ChangeDirectory("/bbs");
}

// Where the walk ended ("/dir/name", " (new)" for a file to be created), or
// the error's message; checks that nothing let the system follow a name
// and that no descriptor is left open.
std::string Walk(FakePosixCalls& calls, const std::string& dos_path, PathUse use) {
  std::string result;
  {
    // The inner block ends the life of target, which closes its directory before the open
    // descriptors are counted below.
    PathTarget target;
    Status status = WalkDosPath(calls, SplitDosPath(dos_path), use, &target);
    if (!status.ok()) {
      result = status.message();
    } else {
      // The directory is named from the descriptor, not from target.dir_path, so the result shows
      // where the walk really stands. For "/" the prefix is left empty, or an entry x would read
      // "//x".
      const std::string dir = calls.PathOf(target.dir.get());
      result = (dir == "/" ? "" : dir) + "/" + target.name + (target.exists ? "" : " (new)");
    }
  }
  EXPECT_EQ(calls.unsafe_calls(), 0);
  EXPECT_EQ(calls.open_descriptors(), 0u);
  return result;
}

// Where ProbeForReading's read ended, as Walk tells it, and in *found its
// probe's answer; the same checks as Walk.
std::string ProbeThenRead(FakePosixCalls& calls, const std::string& dos_path, bool* found) {
  std::string result;
  {
    PathTarget target;
    Status read;
    *found = ProbeForReading(calls, SplitDosPath(dos_path), &read, &target);
    if (!read.ok()) {
      result = read.message();
      // The probe may have reached a file although the read is refused. ProbeForReading then
      // resets the target, so a failed read hands out no directory.
      EXPECT_FALSE(target.dir.valid());
    } else {
      const std::string dir = calls.PathOf(target.dir.get());
      // No " (new)" is needed here: a read that ends OK has found an existing entry.
      result = (dir == "/" ? "" : dir) + "/" + target.name;
    }
  }
  EXPECT_EQ(calls.unsafe_calls(), 0);
  EXPECT_EQ(calls.open_descriptors(), 0u);
  return result;
}

constexpr PathUse kRead = PathUse::kRead;
constexpr PathUse kCreate = PathUse::kCreate;
constexpr PathUse kProbe = PathUse::kProbe;

// One walk and its outcome. plant runs after MakeHost and may be null for the plain host; expected
// is the text Walk returns, a path or a message. use governs the first check alone, since the
// comparison of probe and read runs on every case whatever its use.
struct WalkCase {
  const char* what;
  uid_t user;
  std::function<void(FakePosixCalls&)> plant;
  std::string dos_path;
  PathUse use;
  std::string expected;
};

// Runs each case, and checks on every one that the probe and the read
// done in one walk answer what the two walks answer apart.
void RunCases(const std::vector<WalkCase>& cases) {
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.dos_path);
    // The user is set after the planting and before any walk, because a walk takes the user id
    // once, when it is constructed. c is captured by reference, which holds because the lambda
    // does not outlive this turn of the loop.
    auto host = [&c](FakePosixCalls& calls) {
      MakeHost(calls);
      if (c.plant) c.plant(calls);
      calls.SetUser(c.user);
    };
    FakePosixCalls calls;
    host(calls);
    EXPECT_EQ(Walk(calls, c.dos_path, c.use), c.expected);

    // Each walk gets a host of its own, so the counts of calls and descriptors checked inside the
    // helpers belong to that walk alone.
    FakePosixCalls read_host, probe_host, together_host;
    host(read_host);
    host(probe_host);
    host(together_host);
    const std::string read = Walk(read_host, c.dos_path, kRead);
    // A walk that succeeds gives a path starting with "/", while the error messages start with a
    // letter, so the first character tells whether the probe found a file.
    const bool probe_found = Walk(probe_host, c.dos_path, kProbe)[0] == '/';
    bool found = false;
    // With a foreign link to a regular file, for example, read holds the refusal while found must
    // still be true: the joint walk notes the read's first failure and goes on as a probe.
    EXPECT_EQ(ProbeThenRead(together_host, c.dos_path, &found), read);
    EXPECT_EQ(found, probe_found);
  }
}

// These cases run as the board, whose own links pass the link rule, so what decides is lookup,
// kind of entry and number of links.
TEST(WalkDosPathTest, FindsEachComponentAndNamesWhatIsWrong) {
  auto twins = [](FakePosixCalls& calls) {
    calls.MakeDirectory("/bbs/twin", kBoard);
    // Listed in the order made: the byte order must decide, not the listing.
    calls.MakeFile("/bbs/twin/Users.DAT", kBoard);
    // Capitals sort before small letters, so the order is USERS.DAT, USERS.dat, Users.DAT,
    // users.dat. "Users.Dat" is none of the four as written and must give USERS.DAT, though that
    // was made third; "USERS.dat" exists as written and must win without a listing.
    calls.MakeFile("/bbs/twin/USERS.dat", kBoard);
    calls.MakeFile("/bbs/twin/USERS.DAT", kBoard);
    calls.MakeFile("/bbs/twin/users.dat", kBoard);
  };
  // The link names itself, so each hop puts LOOP back in front of the walk until the 41st exceeds
  // kMaxLinkHops.
  auto loop = [](FakePosixCalls& calls) { calls.MakeLink("/bbs/LOOP", "LOOP", kBoard); };
  // chain0 points to the file and each later link to the one before it, so starting at chain39
  // takes 40 hops, which is still allowed, and starting at chain40 takes 41, which is not.
  auto chain = [](int links) {
    return [links](FakePosixCalls& calls) {
      std::string next = "store/real.bbs";
      for (int i = 0; i < links; ++i) {
        const std::string name = "chain" + std::to_string(i);
        calls.MakeLink("/bbs/" + name, next, kBoard);
        next = name;
      }
    };
  };
  // The directory is "store". A link's text is not matched without regard to case, so "STORE" is
  // missing on the way and gives "Path not found" even for kCreate, which forgives a missing last
  // entry but not a missing directory.
  auto mixed_case_link = [](FakePosixCalls& calls) {
    calls.MakeLink("/bbs/TOPTEN.BBS", "STORE/real.bbs", kBoard);
  };
  // A DOS path holds no "." once split; a link's text can, anywhere.
  auto dotted_link = [](const std::string& text) {
    // text is captured by value: the planting step runs inside RunCases, after this call and its
    // parameter are gone.
    return [text](FakePosixCalls& calls) { calls.MakeLink("/bbs/TOPTEN.BBS", text, kBoard); };
  };
  // A "." that ends a link's text leaves the walk on a directory, hence "Is a directory" for
  // "store/.", while one at the start or inside is skipped. A path without components fails before
  // any lookup: "\" as a directory, the empty path as a missing file.
  RunCases({
      {"as written", kBoard, nullptr, "KESTREL.CFG", kRead, "/bbs/KESTREL.CFG"},
      {"any case", kBoard, nullptr, "mwork\\users.dat", kRead, "/bbs/MWORK/USERS.DAT"},
      {"dot and dot-dot", kBoard, nullptr, ".\\MWORK\\..\\mwork\\.\\USERS.DAT", kRead,
       "/bbs/MWORK/USERS.DAT"},
      {"absolute", kBoard, nullptr, "\\bbs\\Store\\REAL.BBS", kRead, "/bbs/store/real.bbs"},
      {"first in byte order", kBoard, twins, "twin\\Users.Dat", kRead, "/bbs/twin/USERS.DAT"},
      {"exact before others", kBoard, twins, "twin\\USERS.dat", kRead, "/bbs/twin/USERS.dat"},
      {"link text as written", kBoard, mixed_case_link, "TOPTEN.BBS", kCreate, "Path not found"},
      {"link from ./ with a directory", kBoard, dotted_link("./store/real.bbs"), "TOPTEN.BBS",
       kCreate, "/bbs/store/real.bbs"},
      {"link from ./ with a directory, read", kBoard, dotted_link("./store/real.bbs"), "topten.bbs",
       kRead, "/bbs/store/real.bbs"},
      {"link with ./ inside", kBoard, dotted_link("store/./real.bbs"), "TOPTEN.BBS", kCreate,
       "/bbs/store/real.bbs"},
      {"link to ./ a new file", kBoard, dotted_link("./store/new.bbs"), "TOPTEN.BBS", kCreate,
       "/bbs/store/new.bbs (new)"},
      {"link ending in /.", kBoard, dotted_link("store/."), "TOPTEN.BBS", kCreate,
       "Is a directory"},
      {"missing file", kBoard, nullptr, "MISSING.DAT", kRead, "File not found"},
      {"missing file, probe", kBoard, nullptr, "MISSING.DAT", kProbe, "File not found"},
      {"new file as written", kBoard, nullptr, "TopTen.Bbs", kCreate, "/bbs/TopTen.Bbs (new)"},
      {"existing other case", kBoard, nullptr, "kestrel.cfg", kCreate, "/bbs/KESTREL.CFG"},
      {"missing directory", kBoard, nullptr, "NODIR\\USERS.DAT", kRead, "Path not found"},
      {"missing directory, new", kBoard, nullptr, "NODIR\\X.BBS", kCreate, "Path not found"},
      {"file as directory", kBoard, nullptr, "KESTREL.CFG\\X", kRead, "Path not found"},
      {"drive", kBoard, nullptr, "C:\\KESTREL.CFG", kRead, "Path not found"},
      {"directory", kBoard, nullptr, "mwork", kRead, "Is a directory"},
      {"directory, new", kBoard, nullptr, "MWORK\\.", kCreate, "Is a directory"},
      {"root", kBoard, nullptr, "\\", kRead, "Is a directory"},
      {"empty", kBoard, nullptr, "", kRead, "File not found"},
      {"FIFO", kBoard, nullptr, "pipe.dat", kRead, "Not a regular file"},
      {"FIFO, new", kBoard, nullptr, "PIPE.DAT", kCreate, "Not a regular file"},
      {"loop", kBoard, loop, "LOOP", kCreate, "Too many symbolic links"},
      {"40 links", kBoard, chain(40), "chain39", kCreate, "/bbs/store/real.bbs"},
      {"41 links", kBoard, chain(41), "chain40", kCreate, "Too many symbolic links"},
  });
}

// Without root, the owner of the end is not compared; each link is judged where it is met, by its
// owner against the running user and the owner of its directory.
TEST(WalkDosPathTest, LinksAreFollowedOnlyForTheUserOrTheDirectoryOwner) {
  auto link = [](uid_t owner) {
    return [owner](FakePosixCalls& calls) {
      calls.MakeLink("/bbs/TOPTEN.BBS", "store/real.bbs", owner);
    };
  };
  // Refused at OUT itself, before anything in /home/other is looked up, though the file named
  // there exists.
  auto out_to_other = [](FakePosixCalls& calls) {
    calls.MakeLink("/bbs/OUT", "/home/other", kOther);
  };
  // For a link in /bbs, whose owner is 1000, the door's run (3000) accepts one owned by 1000 as
  // the directory owner's and refuses one owned by 2000, which matches neither. Root's link (0) is
  // refused to the board there for the same reason, yet accepted in /usr, which root owns.
  RunCases({
      {"own link", kBoard, link(kBoard), "TOPTEN.BBS", kCreate, "/bbs/store/real.bbs"},
      {"own link, read", kBoard, link(kBoard), "topten.bbs", kRead, "/bbs/store/real.bbs"},
      {"directory owner's link", kDoor, link(kBoard), "TOPTEN.BBS", kCreate, "/bbs/store/real.bbs"},
      {"foreign link", kBoard, link(kOther), "TOPTEN.BBS", kCreate, kLinkNotFollowed},
      {"foreign link, read", kBoard, link(kOther), "TOPTEN.BBS", kRead, kLinkNotFollowed},
      {"neither's link", kDoor, link(kOther), "TOPTEN.BBS", kCreate, kLinkNotFollowed},
      {"root's link in a board directory", kBoard, link(kRoot), "TOPTEN.BBS", kCreate,
       kLinkNotFollowed},
      {"foreign link in a shared directory", kBoard, nullptr, "\\shared\\other.lnk", kRead,
       kLinkNotFollowed},
      {"root's link in root's directory", kBoard, nullptr, "\\usr\\bbs.lnk", kRead,
       "/bbs/store/real.bbs"},
      {"foreign link as a directory", kBoard, out_to_other, "OUT\\TOPTEN.BBS", kCreate,
       kLinkNotFollowed},
      {"probe follows any link", kBoard, link(kOther), "TOPTEN.BBS", kProbe, "/bbs/store/real.bbs"},
      // An ordinary run leaves the rest to the kernel's permissions.
      {"own link to another user's file", kBoard,
       [](FakePosixCalls& calls) {
         // The link belongs to the running user, which is enough here; that the file belongs to
         // 2000 matters only to a root run.
         calls.MakeLink("/bbs/TOPTEN.BBS", "/home/other/TOPTEN.BBS", kBoard);
       },
       "TOPTEN.BBS", kCreate, "/home/other/TOPTEN.BBS"},
      {"board file in a root directory", kBoard, nullptr, "\\shared\\USERS.DAT", kRead,
       "/shared/USERS.DAT"},
  });
}

// As root, a link first has to pass the usual rule, and its owner, unless root, is then remembered
// and compared with the owner of the end. A board link through /proc/self to the cron job leaves
// 1000 remembered against an end owned by 0 and is refused; the same chain back to
// /bbs/store/real.bbs ends on 1000 and passes.
TEST(WalkDosPathTest, AsRootEveryLinkMustBelongToTheOwnerOfTheEnd) {
  auto link = [](const std::string& name, const std::string& text, uid_t owner) {
    return [=](FakePosixCalls& calls) { calls.MakeLink(name, text, owner); };
  };
  // The link belongs to the board, as does MWORK, so it is followed; a root run then fails at the
  // end, 1000 against shadow's 0. The board's run gets to /etc/shadow because the walk looks at
  // the file's status without opening it for reading.
  auto users_to_shadow = [](FakePosixCalls& calls) {
    calls.Remove("/bbs/MWORK/USERS.DAT");
    calls.MakeLink("/bbs/MWORK/USERS.DAT", "/etc/shadow", kBoard);
  };
  // No link is met here, so no owner is remembered. What refuses it for root is the other check:
  // /bbs belongs to 1000, not root, and the file in it belongs to 0.
  auto hard_link = [](FakePosixCalls& calls) {
    calls.MakeHardLink("/etc/shadow", "/bbs/HARD.DAT");
  };
  // A file still to be created has no owner, so its directory's stands in: OUT into /home/other
  // gives 2000 and into /etc/cron.daily gives 0, both unlike the link's 1000, while OUT into store
  // gives 1000 and passes.
  RunCases({
      {"board link to a board file", kRoot, link("/bbs/TOPTEN.BBS", "store/real.bbs", kBoard),
       "TOPTEN.BBS", kCreate, "/bbs/store/real.bbs"},
      {"board link to a new board file", kRoot, link("/bbs/TOPTEN.ANS", "store/new.ans", kBoard),
       "TOPTEN.ANS", kCreate, "/bbs/store/new.ans (new)"},
      {"board link to another user's file", kRoot,
       link("/bbs/TOPTEN.BBS", "/home/other/TOPTEN.BBS", kBoard), "TOPTEN.BBS", kCreate,
       kLinkNotFollowed},
      {"root chain behind a board link", kRoot,
       link("/bbs/TOPTEN.BBS", "/proc/self/../../etc/cron.daily/job", kBoard), "TOPTEN.BBS",
       kCreate, kLinkNotFollowed},
      {"root chain behind a board link, read", kRoot,
       link("/bbs/TOPTEN.BBS", "/proc/self/../../etc/cron.daily/job", kBoard), "TOPTEN.BBS", kRead,
       kLinkNotFollowed},
      {"root chain back to a board file", kRoot,
       link("/bbs/TOPTEN.BBS", "/proc/self/../../bbs/store/real.bbs", kBoard), "TOPTEN.BBS",
       kCreate, "/bbs/store/real.bbs"},
      {"board link to a root link to a board file", kRoot,
       link("/bbs/TOPTEN.BBS", "/usr/bbs.lnk", kBoard), "TOPTEN.BBS", kCreate,
       "/bbs/store/real.bbs"},
      {"directory swapped for a link, file there", kRoot, link("/bbs/OUT", "/home/other", kBoard),
       "OUT\\TOPTEN.BBS", kCreate, kLinkNotFollowed},
      {"directory swapped for a link, new file", kRoot, link("/bbs/OUT", "/home/other", kBoard),
       "OUT\\NEW.BBS", kCreate, kLinkNotFollowed},
      {"directory link within the board", kRoot, link("/bbs/OUT", "store", kBoard), "OUT\\NEW.BBS",
       kCreate, "/bbs/store/NEW.BBS (new)"},
      {"directory link to a root directory, new file", kRoot,
       link("/bbs/OUT", "/etc/cron.daily", kBoard), "OUT\\NEW.BBS", kCreate, kLinkNotFollowed},
      {"input file linked to a root-only file", kRoot, users_to_shadow, "MWORK\\USERS.DAT", kRead,
       kLinkNotFollowed},
      {"the same, as the board", kBoard, users_to_shadow, "MWORK\\USERS.DAT", kRead, "/etc/shadow"},
      {"root's file hard-linked into the board", kRoot, hard_link, "HARD.DAT", kRead,
       kLinkNotFollowed},
      {"the same, as the board", kBoard, hard_link, "HARD.DAT", kRead, "/bbs/HARD.DAT"},
      {"board link in root's directory", kRoot, nullptr, "\\shared\\BOARD.LNK", kRead,
       kLinkNotFollowed},
      {"board file in root's directory", kRoot, nullptr, "\\shared\\USERS.DAT", kRead,
       "/shared/USERS.DAT"},
      {"board file in the board", kRoot, nullptr, "MWORK\\USERS.DAT", kRead,
       "/bbs/MWORK/USERS.DAT"},
      {"root board, root link", kRoot, nullptr, "\\rootbbs\\link.bbs", kCreate,
       "/rootbbs/TOPTEN.BBS"},
      {"root board, new file", kRoot, nullptr, "\\rootbbs\\TOPTEN.ANS", kCreate,
       "/rootbbs/TOPTEN.ANS (new)"},
      {"root's link counts for no one", kRoot, nullptr, "\\rootbbs\\NOTES", kRead,
       "/home/other/notes"},
      {"probe follows any link", kRoot,
       link("/bbs/TOPTEN.BBS", "/proc/self/../../etc/cron.daily/job", kBoard), "TOPTEN.BBS", kProbe,
       "/etc/cron.daily/job"},
  });
}

// Each swap happens between the walk and the open, and a different guard meets it: a hard link
// shows another inode, a symbolic link fails the O_NOFOLLOW open, and a FIFO opens without waiting
// but is not a regular file. A removed name stays a plain "File not found".
TEST(OpenWalkedFileTest, OpensOnlyTheFileTheWalkSaw) {
  const struct {
    const char* what;
    std::function<void(FakePosixCalls&)> swap;
    std::string expected;
  } cases[] = {
      {"unchanged", nullptr, ""},
      {"hard link put in its place",
       [](FakePosixCalls& calls) {
         calls.Remove("/bbs/KESTREL.CFG");
         calls.MakeHardLink("/etc/shadow", "/bbs/KESTREL.CFG");
       },
       kLinkNotFollowed},
      {"symbolic link put in its place",
       [](FakePosixCalls& calls) {
         calls.Remove("/bbs/KESTREL.CFG");
         calls.MakeLink("/bbs/KESTREL.CFG", "/etc/shadow", kBoard);
       },
       kLinkNotFollowed},
      {"FIFO put in its place",
       [](FakePosixCalls& calls) {
         calls.Remove("/bbs/KESTREL.CFG");
         calls.MakeFifo("/bbs/KESTREL.CFG", kBoard);
       },
       kLinkNotFollowed},
      {"removed", [](FakePosixCalls& calls) { calls.Remove("/bbs/KESTREL.CFG"); },
       "File not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls calls;
    MakeHost(calls);
    calls.SetUser(kRoot);
    {
      PathTarget target;
      // The path is in small letters on purpose: target.name must hold the spelling on disk,
      // KESTREL.CFG, for the open to find it. The assertion stops the test here because the open
      // needs the directory and status of a finished walk.
      ASSERT_TRUE(WalkDosPath(calls, SplitDosPath("kestrel.cfg"), kRead, &target).ok());
      if (c.swap) c.swap(calls);
      Descriptor file;
      EXPECT_EQ(OpenWalkedFile(calls, target, &file).message(), c.expected);
      // An empty expected message stands for success, so it also tells whether file must have been
      // set; on failure it must stay empty.
      EXPECT_EQ(file.valid(), c.expected.empty());
    }
    EXPECT_EQ(calls.unsafe_calls(), 0);
    EXPECT_EQ(calls.open_descriptors(), 0u);
  }
}

// A wildcard path is walked to its parent directory, whose listing is matched, and each matching
// name then gets a probe walk of its own. One regular file at the end of any of them is enough.
TEST(RegularFileMatchesPathTest, WildcardsMatchRegularFilesOnly) {
  FakePosixCalls calls;
  MakeHost(calls);
  calls.MakeLink("/bbs/MWORK/OTHER.LNK", "/home/other/notes", kOther);
  // The board's own link, so ownership cannot be what turns it down: it ends on a directory, which
  // is no match.
  calls.MakeLink("/bbs/MWORK/DIR.LNK", "/home/other", kBoard);
  calls.SetUser(kBoard);
  // For "*.CFG" nothing is left to walk before the last component, so the start directory itself
  // is listed. "\proc\self" has no wildcard and takes the plain probe, which ends on the directory
  // 4242. With "nodir\*" and "kestrel.cfg\*" the walk to the parent fails, which counts as no
  // match.
  const struct {
    std::string path;
    bool matches;
  } cases[] = {
      {"*.CFG", true},
      {"K?STREL.*", true},
      {"mwork\\*.dat", true},
      {"mwork\\*.txt", false},
      {"PIPE.*", false},        // only a FIFO matches
      {"m*", false},            // only a directory matches
      {"mwork\\o*", true},      // another user's link: followed by the probe
      {"mwork\\dir.*", false},  // a link to a directory
      {"\\shared\\*.LNK", true},
      {"mwork\\other.lnk", true},
      {"\\proc\\self", false},
      {"nodir\\*", false},
      {"kestrel.cfg\\*", false},
      {"C:\\*", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RegularFileMatchesPath(calls, SplitDosPath(c.path)), c.matches) << c.path;
  }
  // Checked once after all the paths, so a descriptor left by any of the walks, including those
  // that failed halfway, would show here.
  EXPECT_EQ(calls.unsafe_calls(), 0);
  EXPECT_EQ(calls.open_descriptors(), 0u);
}

}  // namespace
}  // namespace kestrel
