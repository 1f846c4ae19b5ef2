// The POSIX FileSystem: every DOS path walked by WalkDosPath under the link
// rule (an input file's probe and its open sharing one walk), input files
// opened read-only, bulletins replaced by
// PosixReplacement in their directory under the pair's lock, two names for
// one file refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/file_system.h"
#include "platform/live_targets.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_descriptor.h"
#include "platform/posix/posix_identity.h"
#include "platform/posix/posix_locked_directory.h"
#include "platform/posix/posix_path_walk.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_replacement.h"
#include "platform/status.h"
#include "platform/stop_flags.h"

namespace kestrel {
namespace {

// Temporary names tried before giving up on finding a free one.
constexpr int kTemporaryNameAttempts = 100;

// Whether the existing file of target may be replaced: when the run could
// rewrite it in place, or when root owns it in a directory of the running
// user (a bulletin left by runs made as root before they ran as the
// board's owner). A read-only file of the user's own stays refused.
bool MayReplace(PosixCalls& calls, const PathTarget& target) {
  if (calls.FaccessAt(target.dir.get(), target.name.c_str(), W_OK, AT_EACCESS) == 0 ||
      errno != EACCES) {
    return true;
  }
  struct stat dir;
  return target.info.st_uid == 0 && calls.EffectiveUserId() != 0 &&
         RetryInterrupted([&] { return calls.Fstat(target.dir.get(), &dir); }) == 0 &&
         dir.st_uid == calls.EffectiveUserId();
}

// Removes a temporary file just made unless the replacement that is to
// own it took it over, so that memory running out in between leaves no
// file behind. Needs no memory itself.
class TemporaryGuard {
 public:
  // REQUIRES: calls and name outlive the guard.
  TemporaryGuard(PosixCalls& calls, int dir, const std::string& name)
      : calls_(calls), dir_(dir), name_(name) {}
  ~TemporaryGuard() {
    if (armed_) RetryInterrupted([&] { return calls_.UnlinkAt(dir_, name_.c_str()); });
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

  // The replacement owns the file from now on.
  void Dismiss() { armed_ = false; }

 private:
  PosixCalls& calls_;
  const int dir_;
  const std::string& name_;
  bool armed_ = true;
};

class PosixReadableFile : public ReadableFile {
 public:
  // Reads the file open on fd through calls. REQUIRES: calls outlives it.
  PosixReadableFile(PosixCalls& calls, Descriptor fd) : calls_(calls), fd_(std::move(fd)) {}

  // Fills the buffer as far as the file goes, so a short count means the
  // end of the file. Once a break or a termination is recorded it reads
  // no more and fails with EINTR: a read of a regular file is never cut
  // short by a signal, so this is how a reader sees the stop in time.
  Status Read(size_t n, char* buffer, size_t* read_count) override {
    *read_count = 0;
    if (!fd_.valid()) return Status::FromErrno(EBADF);
    while (*read_count < n) {
      if (StopRecorded()) return Status::FromErrno(EINTR);
      const ssize_t got = RetryInterrupted(
          [&] { return calls_.Read(fd_.get(), buffer + *read_count, n - *read_count); });
      if (got < 0) return Status::FromErrno(errno);
      if (got == 0) break;
      *read_count += static_cast<size_t>(got);
    }
    return Status::OK();
  }

  Status Length(uint64_t* length) override {
    if (!fd_.valid()) return Status::FromErrno(EBADF);
    struct stat info;
    if (calls_.Fstat(fd_.get(), &info) != 0) return Status::FromErrno(errno);
    *length = static_cast<uint64_t>(info.st_size);
    return Status::OK();
  }

  Status Close() override {
    if (!fd_.valid()) return Status::FromErrno(EBADF);
    return fd_.Close();
  }

 private:
  PosixCalls& calls_;
  Descriptor fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(const PosixFileSystemOptions& options) : options_(options) {}

  Status TakeBoardOwnersRights() override {
    probed_.reset();
    return TakeBoardOwnersIdentity(*options_.calls);
  }

  bool RegularFileMatches(const std::string& dos_path) override {
    probed_.reset();
    const DosPath path = SplitDosPath(dos_path);
    if (path.components.empty() || HasWildcard(path.components.back())) {
      return RegularFileMatchesPath(*options_.calls, path);
    }
    ProbedPath& probed = probed_.emplace();
    probed.dos_path = dos_path;
    return ProbeForReading(*options_.calls, path, &probed.read, &probed.target);
  }

  Status OpenForReading(const std::string& dos_path, std::unique_ptr<ReadableFile>* file) override {
    PosixCalls& calls = *options_.calls;
    std::optional<ProbedPath> probed = std::move(probed_);
    probed_.reset();
    Descriptor fd;
    // The probe of this path just before walked it as this open would: the
    // file it found is opened, still under its name. Anything else walks
    // the path anew.
    if (!probed || probed->dos_path != dos_path || !probed->read.ok() ||
        !OpenWalkedFile(calls, probed->target, &fd).ok()) {
      PathTarget target;
      Status status = WalkDosPath(calls, SplitDosPath(dos_path), PathUse::kRead, &target);
      if (!status.ok()) return status;
      status = OpenWalkedFile(calls, target, &fd);
      if (!status.ok()) return status;
    }
    // fd is moved only once the file is allocated: memory running out
    // leaves it to fd to close.
    *file = std::make_unique<PosixReadableFile>(calls, std::move(fd));
    return Status::OK();
  }

  Status CreateReplacement(const std::string& dos_path, ReplacementNotices* notices,
                           std::unique_ptr<Replacement>* replacement) override {
    probed_.reset();
    PosixCalls& calls = *options_.calls;
    PathTarget target;
    Status status = WalkDosPath(calls, SplitDosPath(dos_path), PathUse::kCreate, &target);
    if (!status.ok()) return status;
    if (target.exists && !MayReplace(calls, target)) return Status::FromErrno(EACCES);
    std::shared_ptr<LockedDirectory> locked;
    status = LockedDirectory::Open(calls, std::move(target.dir), target.dir_path, &locked);
    if (!status.ok()) return status;
    // The two bulletins must be two files: the same existing file, or the
    // same name in the same directory, is refused before anything changes.
    std::vector<std::string> keys = {"name " + std::to_string(locked->device()) + " " +
                                     std::to_string(locked->inode()) + " " + target.name};
    if (target.exists) {
      keys.push_back("file " + std::to_string(target.info.st_dev) + " " +
                     std::to_string(target.info.st_ino));
    }
    status = live_.CheckFree(keys);
    const mode_t lock_mode = target.exists && (target.info.st_mode & S_IWGRP) != 0 ? 0660 : 0600;
    if (status.ok()) {
      status = locked->LockPairOf(target.name, lock_mode,
                                  LockWait{options_.lock_wait_milliseconds, notices, dos_path});
    }
    if (status.ok()) status = locked->RemoveLeftovers(target.name, notices);
    if (!status.ok()) return status;

    std::string temporary;
    Descriptor fd;
    for (int attempt = 0; !fd.valid(); ++attempt) {
      temporary = HiddenNameFor(target.name, HiddenKind::kTemporary);
      fd = Descriptor(&calls, RetryInterrupted([&] {
        return calls.OpenAt(locked->fd(), temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      }));
      if (!fd.valid() && (errno != EEXIST || attempt == kTemporaryNameAttempts)) {
        return Status::FromErrno(errno == ENOENT ? ENOTDIR : errno);
      }
    }
    TemporaryGuard guard(calls, locked->fd(), temporary);
    const int written = fd.get();
    auto created =
        std::make_unique<PosixReplacement>(calls, locked, target.name, temporary, std::move(fd),
                                           target.exists ? &target.info : nullptr);
    guard.Dismiss();
    if (target.exists) {
      // Owner first: changing it may clear the set-user-ID bits that the
      // mode then puts back. A file system that keeps no owners (FAT, a
      // root-squashed share) refuses the owner, and the content matters more.
      if (calls.EffectiveUserId() == 0 &&
          RetryInterrupted(
              [&] { return calls.Fchown(written, target.info.st_uid, target.info.st_gid); }) != 0 &&
          errno != EPERM && errno != EINVAL) {
        return Status::FromErrno(errno);
      }
      if (RetryInterrupted([&] { return calls.Fchmod(written, target.info.st_mode & 07777); }) !=
          0) {
        return Status::FromErrno(errno);
      }
    }
    *replacement = live_.Track(std::move(keys), dos_path, std::move(created));
    return Status::OK();
  }

 private:
  // The last probe of a path without wildcards, until the next call.
  struct ProbedPath {
    std::string dos_path;
    Status read;        // what a kRead walk of it gives
    PathTarget target;  // that walk's end, when it is OK
  };

  PosixFileSystemOptions options_;
  LiveTargets live_;
  std::optional<ProbedPath> probed_;
};

}  // namespace

std::unique_ptr<FileSystem> NewPosixFileSystem(const PosixFileSystemOptions& options) {
  return std::make_unique<PosixFileSystem>(options);
}

std::unique_ptr<FileSystem> NewPosixFileSystem() { return NewPosixFileSystem({}); }

}  // namespace kestrel
