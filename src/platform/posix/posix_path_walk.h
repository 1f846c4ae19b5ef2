// The walk of a whole DOS path on POSIX, one component at a time through
// directory descriptors, so that no name is looked up twice and nothing
// planted between a check and a use can redirect an open or a write.
//
// The walk starts at the current directory, or at "/" for a path that
// begins with a separator; a drive part is "Path not found". Each
// component of the DOS path is looked up as written and, when no entry has
// that name, among the entries of its directory without regard to ASCII
// letter case (the first match in byte order); the components of a link's
// text are taken as written. Every directory is opened with O_NOFOLLOW and
// every entry looked at without following it, so the kernel never follows a
// link on its own.
//
// The link rule, for every link met on the way (directories and the last
// entry alike): a link is followed only when it belongs to the running user
// or to the owner of the directory that holds it. Run as root, in addition,
// every link not owned by root must belong to the owner of the final file
// (for a file to be created: of the directory it goes in), root's own links
// count for no one, and a file in a directory owned by another user is used
// only when that user owns it. Anything else ends the walk with
// kLinkNotFollowed. The existence probe (PathUse::kProbe) follows every
// link, so that what it finds is then opened and refused with that message.
#ifndef KESTREL_PLATFORM_POSIX_POSIX_PATH_WALK_H_
#define KESTREL_PLATFORM_POSIX_POSIX_PATH_WALK_H_

#include <sys/stat.h>

#include <string>

#include "platform/dos_path.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_descriptor.h"
#include "platform/status.h"

namespace kestrel {

// The message of a link that was not followed.
inline constexpr char kLinkNotFollowed[] = "Symbolic link not followed";

// Symbolic links followed in one walk before giving up.
inline constexpr int kMaxLinkHops = 40;

// What the walk is for, which decides what its end must be.
enum class PathUse {
  kRead,    // an existing regular file, under the link rule
  kCreate,  // a regular file or none yet, under the link rule
  kProbe,   // an existing regular file, every link followed
};

// Where a walk ended: the entry a path stands for, in its directory.
struct PathTarget {
  Descriptor dir;         // the directory that holds the entry
  std::string dir_path;   // that directory as a native path, for messages
  std::string name;       // the entry's name in it
  bool exists = false;    // an entry of that name is there
  struct stat info = {};  // its status (never a link's), when it exists
};

// Walks the DOS path to the regular file it stands for (for kCreate, to
// the name a new file takes when there is none) and stores it in *target.
// For kCreate, target->dir is open for reading, so it can be locked and
// flushed. Fails with "Path not found" (a drive part, or a component on the
// way that is missing or not a directory), "File not found" (nothing at the
// end, unless kCreate), "Is a directory", "Not a regular file", "Too many
// symbolic links", kLinkNotFollowed, or the failure of a call.
Status WalkDosPath(PosixCalls& calls, const DosPath& path, PathUse use, PathTarget* target);

// Opens for reading the existing regular file that a kRead walk found and
// stores its descriptor in *file; an entry changed since the walk looked at
// it is refused with kLinkNotFollowed. A FIFO put there meanwhile does not
// block the open.
Status OpenWalkedFile(PosixCalls& calls, const PathTarget& target, Descriptor* file);

// The existence probe and the kRead walk of a path whose last component
// holds no wildcard, in one walk: returns what RegularFileMatchesPath
// answers and stores in *read what WalkDosPath(kRead) returns, with its end
// in *target when that is OK.
bool ProbeForReading(PosixCalls& calls, const DosPath& path, Status* read, PathTarget* target);

// Lists the directory open on dir_fd and stores in *found the name of its
// entry that differs from name only in ASCII letter case, the first in
// byte order, or "" when there is none: how every lookup finds a name not
// written as on the disk. Fails with the failure of the listing.
Status FindNameIgnoringCase(PosixCalls& calls, int dir_fd, const std::string& name,
                            std::string* found);

// True when some regular file matches the DOS path, every link followed;
// "*" and "?" in the last component match any run of bytes and any one
// byte, without regard to case. Any failure answers false.
bool RegularFileMatchesPath(PosixCalls& calls, const DosPath& path);

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_POSIX_PATH_WALK_H_
