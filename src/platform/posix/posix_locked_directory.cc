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
  static std::vector<std::weak_ptr<LockedDirectory>> open;
  return open;
}

}  // namespace

Status LockedDirectory::Open(PosixCalls& calls, Descriptor dir, const std::string& path,
                             std::shared_ptr<LockedDirectory>* locked) {
  struct stat info;
  if (RetryInterrupted([&] { return calls.Fstat(dir.get(), &info); }) != 0)
    return Status::FromErrno(errno);
  auto& open = OpenDirectories();
  for (size_t i = 0; i < open.size();) {
    std::shared_ptr<LockedDirectory> alive = open[i].lock();
    if (!alive) {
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

Status LockedDirectory::LockPairOf(const std::string& name, mode_t mode, const LockWait& wait) {
  const std::string base = LockBaseFor(name);
  // TOPTEN.BBS beside topten.ans is still one pair, with one lock.
  for (const auto& [held, lock] : locks_) {
    if (held.size() == base.size() &&
        std::equal(held.begin(), held.end(), base.begin(), [](char a, char b) {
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

bool LockedDirectory::SameAsVisible(const std::string& name, const std::string& entry,
                                    const struct stat& hidden) {
  struct stat visible;
  if (RetryInterrupted([&] {
        return calls_.FstatAt(dir_.get(), name.c_str(), &visible, AT_SYMLINK_NOFOLLOW);
      }) != 0 ||
      !S_ISREG(visible.st_mode)) {
    return false;
  }
  if (visible.st_dev == hidden.st_dev && visible.st_ino == hidden.st_ino) return true;
  if (visible.st_size != hidden.st_size) return false;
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
      char extra;
      return RetryInterrupted([&] { return calls_.Read(b.get(), &extra, 1); }) == 0;
    }
    if (!std::equal(block_a.begin(), block_a.begin() + got_a, block_b.begin())) return false;
  }
}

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

Status LockedDirectory::RemoveLeftovers(const std::string& name, ReplacementNotices* notices) {
  std::vector<std::string> entries;
  if (RetryInterrupted([&] { return calls_.ReadDirectory(dir_.get(), &entries); }) != 0) {
    // A directory that may be written but not listed holds nothing to find.
    if (errno == EACCES) return Status::OK();
    return Status::FromErrno(errno);
  }
  for (const std::string& entry : entries) {
    const HiddenKind kind = HiddenKindOf(name, entry);
    if (kind == HiddenKind::kNone || claimed_.count(entry) != 0) continue;
    struct stat info;
    if (RetryInterrupted([&] {
          return calls_.FstatAt(dir_.get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW);
        }) != 0) {
      if (errno == ENOENT) continue;
      return Status::Error(Status::FromErrno(errno).message() + " (looking at " + entry + ")");
    }
    // Not what a run of this user leaves: someone else's, left alone.
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
    bool remove = true;
    if (kind == HiddenKind::kBackup) {
      remove = SameAsVisible(name, entry, info);
    } else if (kind == HiddenKind::kOldStyle) {
      struct stat visible;
      const int found = RetryInterrupted(
          [&] { return calls_.FstatAt(dir_.get(), name.c_str(), &visible, AT_SYMLINK_NOFOLLOW); });
      if (found != 0 && errno != ENOENT) continue;  // unknown: left as it is
      remove = found == 0;
    }
    if (!remove) {
      // The only copy of an old bulletin: never deleted. One that cannot
      // be given a visible name stays hidden for the next run to keep.
      const std::string kept = KeepVisible(name, entry);
      if (!kept.empty() && notices != nullptr) {
        notices->Note("Kept an old " + JoinPath(path_, name) + " as " + JoinPath(path_, kept));
      }
      continue;
    }
    if (RetryInterrupted([&] { return calls_.UnlinkAt(dir_.get(), entry.c_str()); }) != 0 &&
        errno != ENOENT) {
      return Status::Error(Status::FromErrno(errno).message() + " (removing " + entry + ")");
    }
  }
  return Status::OK();
}

Status LockedDirectory::Sync() {
  if (!renamed_) return Status::OK();
  if (RetryInterrupted([&] { return calls_.Fsync(dir_.get()); }) != 0 && errno != EINVAL) {
    return Status::FromErrno(errno);
  }
  renamed_ = false;
  return Status::OK();
}

}  // namespace kestrel
