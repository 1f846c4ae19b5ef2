// FileSystem: every file access of Kestrel, in the DOS paths that
// KESTREL.CFG holds.
//
// Paths use "\" or "/" between components; a leading separator is the
// root; a drive part ("C:") is never found. Each component is looked up as
// written, then without regard to ASCII letter case (the first match in
// byte order). On POSIX a symbolic link anywhere on a path is followed
// only under the link rule of posix_path_walk.h. Input files are opened
// read-only. Output files are never
// written in place: a Replacement writes beside the final name and takes
// its place only on Commit, so a failed run leaves the old file as it was.
// Two replacements are committed back to back and settled after both, so
// a pair changes together; only one run at a time replaces a pair (a
// write lock on a hidden lock file beside it), and what killed runs left
// there is removed first. The two files of a pair must be two files.
#ifndef KESTREL_PLATFORM_FILE_SYSTEM_H_
#define KESTREL_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace kestrel {

// A file open for reading, positioned at its start.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to n bytes at the current position into buffer and advances;
  // *read is the count read, 0 only at the end of the file. Fails with
  // EINTR ("Interrupted") once a break or a termination is waiting to be
  // taken, so a reader ends within a read of the stop.
  virtual Status Read(size_t n, char* buffer, size_t* read) = 0;
  // The file's length in bytes, as it is now.
  virtual Status Length(uint64_t* length) = 0;
  // Closes the file; later calls are not allowed.
  virtual Status Close() = 0;
};

// The new content of a file, written beside it until Commit.
class Replacement {
 public:
  // Abandons the replacement unless it was committed: the temporary file
  // is removed and the old file stays as it was.
  virtual ~Replacement() = default;
  // Appends bytes, unchanged.
  virtual Status Append(std::string_view bytes) = 0;
  // Writes everything appended through to the disk, closes the temporary
  // file and keeps a second name for the old file, so that Commit and
  // Revert are one step each. REQUIRES: called once, before Commit.
  virtual Status Finish() = 0;
  // Puts the finished file in place of the old one (or under the new
  // name) in one step. REQUIRES: Finish succeeded.
  virtual Status Commit() = 0;
  // Puts the old file back (or removes the new one when there was none),
  // so that two replacements can be undone together when the second fails.
  // When the old file cannot be put back, it is kept under a visible name
  // and the failure's message names it. REQUIRES: Commit succeeded.
  virtual Status Revert() = 0;
  // Makes a commit durable (the directory flushed, once for all the
  // commits before it) and drops the old file's second name; on failure
  // the new file stays in place. REQUIRES: Commit succeeded.
  virtual Status Settle() = 0;
};

// What the file system tells the run while it starts a replacement, for
// the screen. Each call returns at once.
class ReplacementNotices {
 public:
  virtual ~ReplacementNotices() = default;
  // A wait for another run that holds the lock of the file at dos_path has
  // lasted kWaitNoticeMilliseconds; at most once per wait.
  virtual void WaitStarted(const std::string& dos_path) = 0;
  // The wait that WaitStarted told of is over, whatever its outcome.
  virtual void WaitEnded() = 0;
  // Something the operator should know that is no failure, as a line of
  // text (for example a copy of an old file kept under a visible name).
  virtual void Note(const std::string& text) = 0;
};

// How long a wait for another run lasts before WaitStarted is told.
inline constexpr int kWaitNoticeMilliseconds = 1000;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Called once, before any other call. Started as root on a POSIX system,
  // takes the identity of the board's owner for good when KESTREL.CFG or
  // the current directory belongs to a user other than root (see
  // posix_identity.h); a failure's message is the line the run ends with.
  // Elsewhere does nothing and succeeds.
  virtual Status TakeBoardOwnersRights() = 0;

  // True when some regular file (symbolic links followed) matches the
  // path; "*" and "?" in the last component match any run of characters
  // and any one character, without regard to case. Never fails: any
  // problem answers false.
  virtual bool RegularFileMatches(const std::string& dos_path) = 0;

  // Opens an existing file for reading only.
  virtual Status OpenForReading(const std::string& dos_path,
                                std::unique_ptr<ReadableFile>* file) = 0;

  // Starts the replacement of the file at dos_path: an existing file whose
  // name differs only in case is the one replaced, else the name is taken
  // as written. A symbolic link stays a link and its target gets the new
  // content, when the link may be followed (see posix_path_walk.h); an
  // existing file keeps its permission bits. Waits while another run
  // replaces the same pair, telling notices (which may be null) of a long
  // wait and of what it keeps of killed runs' files. Fails when the file is
  // one that a live replacement of this file system already writes.
  virtual Status CreateReplacement(const std::string& dos_path, ReplacementNotices* notices,
                                   std::unique_ptr<Replacement>* replacement) = 0;
};

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_FILE_SYSTEM_H_
