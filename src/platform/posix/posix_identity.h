// The board owner's rights: started as root, Kestrel runs as the user who
// owns the board, as cron runs a user's table, so that a board's account
// cannot make root write or read for it.
//
// The board's owners are those of KESTREL.CFG in the current directory
// (found as written, else without regard to ASCII letter case, the first
// match in byte order) and of the current directory itself, each the entry
// itself with no link followed. When either is a user other than root,
// the run becomes that user for good before it opens any file: the user's
// supplementary groups (initgroups) and passwd group, then group and user
// IDs, real, effective and saved, each call checked. A user with no passwd
// entry gets the directory's group as its only group, unless that group is
// root's. Two different owners other than root, or a change that fails or
// is refused, end the run; only a board both of whose entries root owns is
// run as root.
#ifndef KESTREL_PLATFORM_POSIX_POSIX_IDENTITY_H_
#define KESTREL_PLATFORM_POSIX_POSIX_IDENTITY_H_

#include <sys/types.h>

#include <string>

#include "platform/posix/posix_calls.h"
#include "platform/status.h"

namespace kestrel {

// The owners of the board's entries, as found on the disk.
struct BoardOwners {
  uid_t directory = 0;             // the current directory's owner
  gid_t directory_group = 0;       // the current directory's group
  bool has_configuration = false;  // some entry stands for KESTREL.CFG
  std::string configuration_name;  // that entry's name, when there is one
  uid_t configuration = 0;         // its owner, when there is one
};

// What a run started as root does about its identity.
struct IdentityChoice {
  enum Kind {
    kStayRoot,      // root owns both entries (or the directory, with no KESTREL.CFG)
    kBecomeUser,    // one user other than root owns the entries root does not
    kOwnersDiffer,  // two different users other than root own them
  };
  Kind kind = kStayRoot;
  uid_t user = 0;  // kBecomeUser: the user to become
};

// The choice for the owners found; a pure function of them.
IdentityChoice ChooseIdentity(const BoardOwners& owners);

// Looks at the current directory and the KESTREL.CFG in it through calls,
// without following any link, and stores their owners in *owners. A
// missing KESTREL.CFG is no failure; any other failure to look is.
Status FindBoardOwners(PosixCalls& calls, BoardOwners* owners);

// When the process runs with effective user ID 0, finds the board's owners
// through calls and, as ChooseIdentity says, stays root or becomes the
// owner for good; otherwise does nothing and succeeds. A failure's message
// is the line the run ends with: two owners that differ ("KESTREL.CFG
// belongs to alice, its directory to bob: run as one of them") or a change
// of identity that failed ("Cannot run as alice: Permission denied").
Status TakeBoardOwnersIdentity(PosixCalls& calls);

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_POSIX_IDENTITY_H_
