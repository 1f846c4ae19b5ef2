// The POSIX FileSystem: DOS paths resolved by dos_path, input files opened
// read-only, bulletins found by WalkToBulletin and replaced by
// PosixReplacement in their directory under the pair's lock, two names for
// one file refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/file_system.h"
#include "platform/live_targets.h"
#include "platform/posix_calls.h"
#include "platform/posix_descriptor.h"
#include "platform/posix_link_walk.h"
#include "platform/posix_locked_directory.h"
#include "platform/posix_platform.h"
#include "platform/posix_replacement.h"
#include "platform/posix_signals.h"
#include "platform/status.h"

namespace kestrel {
namespace {

// Temporary names tried before giving up on finding a free one.
constexpr int kTemporaryNameAttempts = 100;

// Closes fd, treating an interrupted close as done (the descriptor is
// released either way on the systems Kestrel runs on).
int CloseDescriptor(int fd) {
  if (close(fd) != 0 && errno != EINTR) return -1;
  return 0;
}

bool IsRegularFile(const std::string& native_path) {
  struct stat info;
  return stat(native_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class PosixReadableFile : public ReadableFile {
 public:
  // Takes ownership of fd.
  explicit PosixReadableFile(int fd) : fd_(fd) {}
  ~PosixReadableFile() override {
    if (fd_ >= 0) CloseDescriptor(fd_);
  }

  // Fills the buffer as far as the file goes, so a short count means the
  // end of the file.
  Status Read(size_t n, char* buffer, size_t* read_count) override {
    *read_count = 0;
    if (fd_ < 0) return Status::FromErrno(EBADF);
    while (*read_count < n) {
      ssize_t got = read(fd_, buffer + *read_count, n - *read_count);
      if (got < 0) {
        if (errno == EINTR && !StopRecorded()) continue;
        return Status::FromErrno(errno);
      }
      if (got == 0) break;
      *read_count += static_cast<size_t>(got);
    }
    return Status::OK();
  }

  Status Length(uint64_t* length) override {
    if (fd_ < 0) return Status::FromErrno(EBADF);
    struct stat info;
    if (fstat(fd_, &info) != 0) return Status::FromErrno(errno);
    *length = static_cast<uint64_t>(info.st_size);
    return Status::OK();
  }

  Status Close() override {
    if (fd_ < 0) return Status::FromErrno(EBADF);
    int result = CloseDescriptor(fd_);
    fd_ = -1;
    return result == 0 ? Status::OK() : Status::FromErrno(errno);
  }

 private:
  int fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(const PosixFileSystemOptions& options) : options_(options) {}

  bool RegularFileMatches(const std::string& dos_path) override {
    const DosPath path = SplitDosPath(dos_path);
    std::string dir;
    if (path.components.empty() || !ResolveParent(path, &dir).ok()) return false;
    const std::string& last = path.components.back();
    if (!HasWildcard(last)) return IsRegularFile(JoinPath(dir, FindEntry(dir, last)));
    for (const std::string& entry : DirectoryEntries(dir)) {
      if (WildcardMatches(last, entry) && IsRegularFile(JoinPath(dir, entry))) return true;
    }
    return false;
  }

  Status OpenForReading(const std::string& dos_path, std::unique_ptr<ReadableFile>* file) override {
    std::string native;
    Status status = ResolveDosPath(dos_path, &native);
    if (!status.ok()) return status;
    // Non-blocking, so that a FIFO put where an input file belongs does not
    // hang the open; it is refused below like every non-regular file.
    int fd;
    do {
      fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR && !StopRecorded());
    if (fd < 0) return Status::FromErrno(errno);
    auto opened = std::make_unique<PosixReadableFile>(fd);
    struct stat info;
    if (fstat(fd, &info) != 0) return Status::FromErrno(errno);
    if (S_ISDIR(info.st_mode)) return Status::FromErrno(EISDIR);
    if (!S_ISREG(info.st_mode)) return Status::Error("Not a regular file");
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Status::FromErrno(errno);
    *file = std::move(opened);
    return Status::OK();
  }

  Status CreateReplacement(const std::string& dos_path, ReplacementNotices* notices,
                           std::unique_ptr<Replacement>* replacement) override {
    PosixCalls& calls = *options_.calls;
    const DosPath path = SplitDosPath(dos_path);
    std::string dir;
    Status status = ResolveParent(path, &dir);
    if (!status.ok()) return status;
    if (path.components.empty()) return Status::FromErrno(path.absolute ? EISDIR : ENOENT);
    const std::string name = FindEntry(dir, path.components.back());
    Descriptor start(&calls, RetryInterrupted([&] {
      return calls.OpenAt(AT_FDCWD, dir.empty() ? "." : dir.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    }));
    if (!start.valid()) return Status::FromErrno(errno == ENOENT ? ENOTDIR : errno);
    BulletinTarget target;
    status = WalkToBulletin(calls, std::move(start), dir, name, &target);
    if (!status.ok()) return status;
    // A bulletin the run could not rewrite in place is not replaced either.
    if (target.exists && faccessat(target.dir.get(), target.name.c_str(), W_OK, AT_EACCESS) != 0 &&
        errno == EACCES) {
      return Status::FromErrno(EACCES);
    }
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
    const int written = fd.get();
    auto created =
        std::make_unique<PosixReplacement>(calls, locked, target.name, temporary, std::move(fd),
                                           target.exists ? &target.info : nullptr);
    if (target.exists) {
      // Owner first: changing it may clear the set-user-ID bits that the
      // mode then puts back. A file system that keeps no owners (FAT, a
      // root-squashed share) refuses the owner, and the content matters more.
      if (geteuid() == 0 && RetryInterrupted([&] {
                              return calls.Fchown(written, target.info.st_uid, target.info.st_gid);
                            }) != 0 &&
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
  PosixFileSystemOptions options_;
  LiveTargets live_;
};

}  // namespace

std::unique_ptr<FileSystem> NewPosixFileSystem(const PosixFileSystemOptions& options) {
  return std::make_unique<PosixFileSystem>(options);
}

std::unique_ptr<FileSystem> NewPosixFileSystem() { return NewPosixFileSystem({}); }

}  // namespace kestrel
