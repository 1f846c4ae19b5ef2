/*
 * Serves file replacements in a directory through one open descriptor, with the name locks and the
 * final flush shared by every user of that directory in the process. Open hands out the shared
 * object, and LockPairOf adds locks that stay in it. An entry is examined with LookAt, whose stat
 * result SameAsVisible then uses, so the two must be called in that order for the same entry.
 * KeepVisible's rename marks the directory as changed, and Sync flushes it only then.
 */
#include "platform/posix/posix_locked_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_path.h"

namespace kestrel {
namespace {

// Files compared byte for byte in blocks of this size.
constexpr size_t kCompareBlock = 8192;

// The directories this process has open for replacements, so that a
// second bulletin in one of them shares its locks and its flush.
std::vector<std::weak_ptr<LockedDirectory>>& OpenDirectories() {
  // Weak pointers, so the list keeps no directory, and none of its locks, alive after the last
  // user lets go.
  static std::vector<std::weak_ptr<LockedDirectory>> open;
  return open;
}

}  // namespace

// Device and inode identify the directory, so two spellings of one path share an object. The later
// caller gets the object with the path it was first opened under.
Status LockedDirectory::Open(PosixCalls& calls, Descriptor dir, const std::string& path,
                             std::shared_ptr<LockedDirectory>* locked) {
  struct stat info;
  if (RetryInterrupted([&] { return calls.Fstat(dir.get(), &info); }) != 0)
    return Status::FromErrno(errno);
  auto& open = OpenDirectories();
  for (size_t i = 0; i < open.size();) {
    std::shared_ptr<LockedDirectory> alive = open[i].lock();
    if (!alive) {
      // The next element moves into slot i, so i is not advanced.
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (alive->device_ == info.st_dev && alive->inode_ == info.st_ino) {
      *locked = std::move(alive);
      return Status::OK();
    }
    ++i;
  }
  std::shared_ptr<LockedDirectory> made(
      new LockedDirectory(calls, std::move(dir), path, info.st_dev, info.st_ino));
  open.push_back(made);
  *locked = std::move(made);
  return Status::OK();
}

// A pair already held is answered at once, with mode and wait unused.
Status LockedDirectory::LockPairOf(const std::string& name, mode_t mode, const LockWait& wait) {
  const std::string base = LockBaseFor(name);
  // TOPTEN.BBS beside topten.ans is still one pair, with one lock.
  for (const auto& [held, lock] : locks_) {
    if (held.size() == base.size() &&
        std::equal(held.begin(), held.end(), base.begin(), [](char a, char b) {
          // Folds ASCII letters only: 'a' (97) becomes 65, 'A'. Other bytes must match exactly.
          return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
        })) {
      return Status::OK();
    }
  }
  std::shared_ptr<PairLock> lock;
  Status status = PairLock::Take(calls_, dir_.get(), path_, base, mode, wait, &lock);
  if (status.ok()) locks_[base] = std::move(lock);
  return status;
}

// A directory that may not be read is not an error: the caller gets OK and whatever entries then
// holds.
Status LockedDirectory::List(std::vector<std::string>* entries) {
  if (RetryInterrupted([&] { return calls_.ReadDirectory(dir_.get(), entries); }) == 0 ||
      errno == EACCES) {
    return Status::OK();
  }
  return Status::FromErrno(errno);
}

Status LockedDirectory::LookAt(const std::string& entry, bool* ours) {
  *ours = false;
  if (RetryInterrupted([&] {
        return calls_.FstatAt(dir_.get(), entry.c_str(), &looked_at_, AT_SYMLINK_NOFOLLOW);
      }) != 0) {
    // An entry that has vanished is simply not ours.
    if (errno == ENOENT) return Status::OK();
    return Status::Error(Status::FromErrno(errno).message() + " (looking at " + entry + ")");
  }
  *ours = S_ISREG(looked_at_.st_mode) && looked_at_.st_uid == calls_.EffectiveUserId();
  return Status::OK();
}

// True only when equality is proven; any failure to look, open or read gives false.
bool LockedDirectory::SameAsVisible(const std::string& name, const std::string& entry) {
  const struct stat& hidden = looked_at_;
  struct stat visible;
  if (RetryInterrupted([&] {
        return calls_.FstatAt(dir_.get(), name.c_str(), &visible, AT_SYMLINK_NOFOLLOW);
      }) != 0 ||
      !S_ISREG(visible.st_mode)) {
    return false;
  }
  if (visible.st_dev == hidden.st_dev && visible.st_ino == hidden.st_ino) return true;
  if (visible.st_size != hidden.st_size) return false;
  // The names may have changed since the stat: O_NOFOLLOW refuses a symbolic link and O_NONBLOCK
  // keeps a FIFO from hanging the open.
  const int flags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  Descriptor a(&calls_,
               RetryInterrupted([&] { return calls_.OpenAt(dir_.get(), name.c_str(), flags, 0); }));
  Descriptor b(&calls_, RetryInterrupted(
                            [&] { return calls_.OpenAt(dir_.get(), entry.c_str(), flags, 0); }));
  if (!a.valid() || !b.valid()) return false;
  std::vector<char> block_a(kCompareBlock), block_b(kCompareBlock);
  for (;;) {
    const ssize_t got_a =
        RetryInterrupted([&] { return calls_.Read(a.get(), block_a.data(), kCompareBlock); });
    if (got_a < 0) return false;
    // A short read of b is read on until it matches a's count or ends.
    ssize_t got_b = 0;
    while (got_b < got_a) {
      const ssize_t more = RetryInterrupted([&] {
        return calls_.Read(b.get(), block_b.data() + got_b, static_cast<size_t>(got_a - got_b));
      });
      if (more < 0) return false;
      if (more == 0) break;
      got_b += more;
    }
    if (got_b != got_a) return false;
    if (got_a == 0) {
      // The first file has ended; the second must end too, as it may have grown since the sizes
      // were compared. Two files of 10,000 bytes typically take blocks of 8192 and 1808, then this
      // check.
      char extra;
      return RetryInterrupted([&] { return calls_.Read(b.get(), &extra, 1); }) == 0;
    }
    if (!std::equal(block_a.begin(), block_a.begin() + got_a, block_b.begin())) return false;
  }
}

// Returns the name the entry now has, or "" if the rename failed. A candidate counts as free only
// on ENOENT; one that cannot be examined is treated as taken.
std::string LockedDirectory::KeepVisible(const std::string& name, const std::string& entry) {
  const int fd = dir_.get();
  std::string kept = KeptNameFor(name, [&](const std::string& candidate) {
    struct stat info;
    return RetryInterrupted([&] {
             return calls_.FstatAt(fd, candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW);
           }) == 0 ||
           errno != ENOENT;
  });
  if (RetryInterrupted([&] { return calls_.RenameAt(fd, entry.c_str(), fd, kept.c_str()); }) != 0)
    return "";
  renamed_ = true;
  return kept;
}

// Links are not followed, so a dangling one is still present.
VisibleFile LockedDirectory::Visible(const std::string& name) {
  struct stat visible;
  if (RetryInterrupted([&] {
        return calls_.FstatAt(dir_.get(), name.c_str(), &visible, AT_SYMLINK_NOFOLLOW);
      }) == 0) {
    return VisibleFile::kPresent;
  }
  return errno == ENOENT ? VisibleFile::kMissing : VisibleFile::kUnknown;
}

// An entry already gone counts as removed. Removals alone do not make Sync flush.
Status LockedDirectory::Remove(const std::string& entry) {
  if (RetryInterrupted([&] { return calls_.UnlinkAt(dir_.get(), entry.c_str()); }) != 0 &&
      errno != ENOENT) {
    return Status::Error(Status::FromErrno(errno).message() + " (removing " + entry + ")");
  }
  return Status::OK();
}

std::string LockedDirectory::Shown(const std::string& entry) { return JoinPath(path_, entry); }

Status LockedDirectory::Sync() {
  if (!renamed_) return Status::OK();
  // EINVAL means that the file system cannot sync a directory, which is accepted. After any other
  // failure renamed_ stays set, so a later call tries again.
  if (RetryInterrupted([&] { return calls_.Fsync(dir_.get()); }) != 0 && errno != EINVAL) {
    return Status::FromErrno(errno);
  }
  renamed_ = false;
  return Status::OK();
}

}  // namespace kestrel
