// The POSIX FileSystem: DOS paths resolved by dos_path, input files opened
// read-only, bulletins written to a temporary file beside the final one
// and renamed over it on Commit.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_path.h"
#include "platform/file_system.h"
#include "platform/posix_platform.h"
#include "platform/status.h"

namespace kestrel {
namespace {

// Appended bytes are held in memory up to this size before being written.
constexpr size_t kWriteBufferSize = 64 * 1024;
// Symbolic links followed from a bulletin to its target before giving up.
constexpr int kMaxLinkHops = 40;
// Temporary names tried before giving up on finding a free one.
constexpr int kTemporaryNameAttempts = 100;

// Closes fd, treating an interrupted close as done (the descriptor is
// released either way on the systems Kestrel runs on).
int CloseDescriptor(int fd) {
  if (close(fd) != 0 && errno != EINTR) return -1;
  return 0;
}

// Writes all of bytes to fd, resuming after interruptions and partial
// writes.
Status WriteFully(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno);
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return Status::OK();
}

// Flushes fd to the disk. A file system that cannot sync (EINVAL) has
// nothing more to flush.
Status SyncDescriptor(int fd) {
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL) break;
    return Status::FromErrno(errno);
  }
  return Status::OK();
}

// Makes a completed rename durable; failure only costs durability, so it is
// not reported.
void SyncDirectory(const std::string& dir) {
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  SyncDescriptor(fd);
  CloseDescriptor(fd);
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
        if (errno == EINTR) continue;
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

std::string TemporaryName(const std::string& base_name);

class PosixReplacement : public Replacement {
 public:
  // Takes ownership of fd, open on temporary_path; target is the file the
  // temporary one replaces, in the same directory dir.
  PosixReplacement(int fd, std::string temporary_path, std::string target, std::string dir)
      : fd_(fd),
        temporary_path_(std::move(temporary_path)),
        target_(std::move(target)),
        dir_(std::move(dir)) {}

  ~PosixReplacement() override {
    if (fd_ >= 0) CloseDescriptor(fd_);
    if (!committed_) unlink(temporary_path_.c_str());
    if (!backup_path_.empty()) unlink(backup_path_.c_str());
  }

  Status Append(std::string_view bytes) override {
    if (fd_ < 0) return Status::FromErrno(EBADF);
    buffer_.append(bytes);
    if (buffer_.size() < kWriteBufferSize) return Status::OK();
    return WriteBuffer();
  }

  Status Finish() override {
    if (fd_ < 0) return Status::FromErrno(EBADF);
    Status status = WriteBuffer();
    if (status.ok()) status = SyncDescriptor(fd_);
    int result = CloseDescriptor(fd_);
    fd_ = -1;
    if (status.ok() && result != 0) status = Status::FromErrno(errno);
    finished_ = status.ok();
    return status;
  }

  Status Commit() override {
    if (!finished_ || committed_) return Status::FromErrno(EBADF);
    // A second name for the old file, so Revert can put it back.
    struct stat info;
    had_old_file_ = lstat(target_.c_str(), &info) == 0;
    if (had_old_file_) {
      std::string backup = JoinPath(dir_, TemporaryName(BaseNameOf(target_)));
      if (link(target_.c_str(), backup.c_str()) == 0) backup_path_ = backup;
    }
    if (rename(temporary_path_.c_str(), target_.c_str()) != 0) {
      int error = errno;
      if (!backup_path_.empty()) unlink(backup_path_.c_str());
      backup_path_.clear();
      return Status::FromErrno(error);
    }
    committed_ = true;
    SyncDirectory(dir_);
    return Status::OK();
  }

  Status Revert() override {
    if (!committed_) return Status::FromErrno(EBADF);
    int result = 0;
    if (!backup_path_.empty()) {
      result = rename(backup_path_.c_str(), target_.c_str());
      if (result == 0) backup_path_.clear();
    } else if (!had_old_file_) {
      result = unlink(target_.c_str());
    } else {
      return Status::FromErrno(EXDEV);  // the file system kept no second name
    }
    if (result != 0) return Status::FromErrno(errno);
    SyncDirectory(dir_);
    return Status::OK();
  }

 private:
  Status WriteBuffer() {
    Status status = WriteFully(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return status;
  }

  int fd_;
  const std::string temporary_path_;
  const std::string target_;
  const std::string dir_;
  std::string buffer_;
  bool finished_ = false;
  bool committed_ = false;
  bool had_old_file_ = false;
  std::string backup_path_;  // the old file's second name while committed
};

// Follows symbolic links from native_path to the file that is really
// written: stores it in *target and, when it exists, its status in *info.
Status FollowLinks(const std::string& native_path, std::string* target, bool* exists,
                   struct stat* info) {
  std::string current = native_path;
  for (int hops = 0;; ++hops) {
    if (lstat(current.c_str(), info) != 0) {
      if (errno != ENOENT) return Status::FromErrno(errno);
      *exists = false;
      break;
    }
    if (!S_ISLNK(info->st_mode)) {
      *exists = true;
      break;
    }
    if (hops == kMaxLinkHops) return Status::FromErrno(ELOOP);
    std::string link(PATH_MAX, '\0');
    ssize_t size = readlink(current.c_str(), link.data(), link.size());
    if (size < 0) return Status::FromErrno(errno);
    if (static_cast<size_t>(size) >= link.size()) return Status::FromErrno(ENAMETOOLONG);
    link.resize(static_cast<size_t>(size));
    // A relative link is relative to the directory that holds it, which
    // also covers a link whose target does not exist yet.
    current = !link.empty() && link[0] == '/' ? link : JoinPath(DirectoryOf(current), link);
  }
  *target = std::move(current);
  return Status::OK();
}

// A name for a temporary file that is unlikely to exist already.
std::string TemporaryName(const std::string& base_name) {
  static uint64_t counter = 0;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                 (static_cast<uint64_t>(getpid()) << 16) ^ (++counter * 0x9E3779B97F4A7C15u);
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += kDigits[mix % 36];
    mix /= 36;
  }
  return "." + base_name + ".kestrel-" + suffix;
}

class PosixFileSystem : public FileSystem {
 public:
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
    } while (fd < 0 && errno == EINTR);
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

  Status CreateReplacement(const std::string& dos_path,
                           std::unique_ptr<Replacement>* replacement) override {
    std::string native;
    Status status = ResolveDosPath(dos_path, &native);
    if (!status.ok()) return status;
    std::string target;
    bool exists = false;
    struct stat info;
    status = FollowLinks(native, &target, &exists, &info);
    if (!status.ok()) return status;
    if (exists) {
      if (S_ISDIR(info.st_mode)) return Status::FromErrno(EISDIR);
      if (!S_ISREG(info.st_mode)) return Status::Error("Not a regular file");
      // A bulletin the run could not rewrite in place is not replaced
      // either.
      if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        return Status::FromErrno(EACCES);
      }
    }
    const std::string dir = DirectoryOf(target);
    const std::string base_name = BaseNameOf(target);
    if (base_name.empty()) return Status::FromErrno(EISDIR);

    std::string temporary_path;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      temporary_path = JoinPath(dir, TemporaryName(base_name));
      fd = open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0 && ((errno != EEXIST && errno != EINTR) || attempt == kTemporaryNameAttempts)) {
        // A missing directory at the end of a link reads as DOS's
        // "path not found".
        return Status::FromErrno(errno == ENOENT ? ENOTDIR : errno);
      }
    }
    auto created = std::make_unique<PosixReplacement>(fd, temporary_path, target, dir);
    if (exists) {
      // Owner first: changing it may clear the set-user-ID bits that the
      // mode then puts back.
      if (geteuid() == 0 && fchown(fd, info.st_uid, info.st_gid) != 0) {
        // Best effort: the content matters more than the owner.
      }
      if (fchmod(fd, info.st_mode & 07777) != 0) return Status::FromErrno(errno);
    }
    *replacement = std::move(created);
    return Status::OK();
  }
};

}  // namespace

std::unique_ptr<FileSystem> NewPosixFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace kestrel
