#include "platform/posix_locked_directory.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix_signals.h"

namespace kestrel {
namespace {

constexpr char kHiddenMark[] = ".kestrel-";
constexpr size_t kHiddenSuffixLength = 8;
constexpr char kSuffixDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// The pause between two tries of a lock another process holds.
constexpr int64_t kLockRetryNs = 10'000'000;

int64_t MonotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The directories this process holds locked, so a second bulletin in one
// of them shares the lock instead of waiting for itself.
std::vector<std::weak_ptr<LockedDirectory>>& HeldDirectories() {
  static std::vector<std::weak_ptr<LockedDirectory>> held;
  return held;
}

// Errors of flock that mean the file system has no locks to give.
bool CannotLock(int error) {
  // EBADF: NFS turns flock into a byte-range lock, which a directory
  // opened for reading cannot take.
  return error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == ENOSYS ||
         error == EBADF;
}

}  // namespace

std::string HiddenNameFor(const std::string& name) {
  static uint64_t counter = 0;
  uint64_t mix = static_cast<uint64_t>(MonotonicNs()) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                 (++counter * 0x9E3779B97F4A7C15u);
  mix ^= mix >> 29;
  mix *= 0xBF58476D1CE4E5B9u;
  mix ^= mix >> 32;
  std::string hidden = "." + name + kHiddenMark;
  for (size_t i = 0; i < kHiddenSuffixLength; ++i) {
    hidden += kSuffixDigits[mix % 36];
    mix /= 36;
  }
  return hidden;
}

bool IsHiddenNameFor(const std::string& name, const std::string& entry) {
  const std::string prefix = "." + name + kHiddenMark;
  if (entry.size() != prefix.size() + kHiddenSuffixLength ||
      entry.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  for (size_t i = prefix.size(); i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

Status LockedDirectory::Lock(PosixCalls& calls, Descriptor dir, const std::string& path,
                             int wait_ms, std::shared_ptr<LockedDirectory>* locked) {
  struct stat info;
  if (RetryInterrupted([&] { return calls.Fstat(dir.get(), &info); }) != 0)
    return Status::FromErrno(errno);
  auto& held = HeldDirectories();
  for (size_t i = 0; i < held.size();) {
    std::shared_ptr<LockedDirectory> alive = held[i].lock();
    if (!alive) {
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (alive->device_ == info.st_dev && alive->inode_ == info.st_ino) {
      *locked = std::move(alive);
      return Status::OK();
    }
    ++i;
  }
  const int64_t deadline = MonotonicNs() + int64_t{wait_ms} * 1'000'000;
  while (calls.Flock(dir.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (CannotLock(error)) break;
    if (error != EWOULDBLOCK && error != EAGAIN && error != EINTR) return Status::FromErrno(error);
    if (StopRecorded()) return Status::FromErrno(EINTR);
    if (error == EINTR) continue;
    if (MonotonicNs() >= deadline) {
      return Status::Error("Bulletins in use by another run for " +
                           std::to_string((wait_ms + 999) / 1000) + " s");
    }
    struct timespec pause = {0, kLockRetryNs};
    nanosleep(&pause, nullptr);  // a signal cuts it short; the loop looks at it
  }
  std::shared_ptr<LockedDirectory> made(
      new LockedDirectory(calls, std::move(dir), path, info.st_dev, info.st_ino));
  held.push_back(made);
  *locked = std::move(made);
  return Status::OK();
}

Status LockedDirectory::RemoveLeftovers(const std::string& name) {
  std::vector<std::string> entries;
  if (RetryInterrupted([&] { return calls_.ReadDirectory(dir_.get(), &entries); }) != 0) {
    // A directory that may be written but not listed holds nothing to find.
    if (errno == EACCES) return Status::OK();
    return Status::FromErrno(errno);
  }
  for (const std::string& entry : entries) {
    if (!IsHiddenNameFor(name, entry) || claimed_.count(entry) != 0) continue;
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
