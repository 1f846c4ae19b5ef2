// WalkToBulletin: finds the file a bulletin name really stands for,
// following symbolic links one step at a time through directory
// descriptors, so that no name is looked up twice and a link planted
// between a check and a use cannot redirect the write.
//
// A link is followed only when it belongs to the running user or to the
// owner of the directory that holds it; when running as root, the chain
// must also end at an existing file that belongs to the owner of the last
// link. Any other link ends the walk with kLinkNotFollowed.
#ifndef KESTREL_PLATFORM_POSIX_LINK_WALK_H_
#define KESTREL_PLATFORM_POSIX_LINK_WALK_H_

#include <sys/stat.h>

#include <string>

#include "platform/posix_calls.h"
#include "platform/posix_descriptor.h"
#include "platform/status.h"

namespace kestrel {

// The message of a link that was not followed.
inline constexpr char kLinkNotFollowed[] = "Symbolic link not followed";

// Symbolic links followed from a bulletin to its target before giving up.
inline constexpr int kMaxLinkHops = 40;

// Where a bulletin's content really goes.
struct BulletinTarget {
  Descriptor dir;         // the directory that holds the file
  std::string dir_path;   // that directory as a native path, for messages
  std::string name;       // the file's name in it
  bool exists = false;    // a file of that name is there
  struct stat info = {};  // its status, when it exists
};

// Walks from the entry name of the directory open on start (a native path
// start_path, "" for the current directory) to the file that is written.
// Fails with "Is a directory", "Not a regular file", "Path not found" (a
// missing directory on the way), "Too many symbolic links" or
// kLinkNotFollowed.
Status WalkToBulletin(PosixCalls& calls, Descriptor start, const std::string& start_path,
                      const std::string& name, BulletinTarget* target);

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_LINK_WALK_H_
