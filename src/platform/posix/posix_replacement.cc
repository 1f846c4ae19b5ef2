#include "platform/posix/posix_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_path.h"

namespace kestrel {
namespace {

// Appended bytes are held in memory up to this size before being written.
constexpr size_t kWriteBufferSize = 64 * 1024;
// Hidden names tried for the old file's second name before giving up.
constexpr int kBackupNameAttempts = 10;

}  // namespace

PosixReplacement::PosixReplacement(PosixCalls& calls, std::shared_ptr<LockedDirectory> dir,
                                   std::string name, std::string temporary, Descriptor fd,
                                   const struct stat* old_file)
    : calls_(calls),
      dir_(std::move(dir)),
      name_(std::move(name)),
      temporary_(std::move(temporary)),
      fd_(std::move(fd)),
      had_old_file_(old_file != nullptr) {
  if (old_file != nullptr) old_file_ = *old_file;
  dir_->Claim(temporary_);
}

PosixReplacement::~PosixReplacement() {
  fd_.Close();
  RemoveName(&temporary_);
  RemoveName(&backup_);
}

void PosixReplacement::RemoveName(std::string* entry) {
  if (entry->empty()) return;
  RetryInterrupted([&] { return calls_.UnlinkAt(dir_->fd(), entry->c_str()); });
  dir_->Release(*entry);
  entry->clear();
}

Status PosixReplacement::WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written =
        RetryInterrupted([&] { return calls_.Write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return Status::FromErrno(errno);
    if (written == 0) return Status::Error("Write made no progress");
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return Status::OK();
}

Status PosixReplacement::WriteBuffer() {
  Status status = WriteAll(fd_.get(), buffer_);
  buffer_.clear();
  return status;
}

Status PosixReplacement::Append(std::string_view bytes) {
  if (!fd_.valid()) return Status::FromErrno(EBADF);
  buffer_.append(bytes);
  if (buffer_.size() < kWriteBufferSize) return Status::OK();
  return WriteBuffer();
}

Status PosixReplacement::Finish() {
  if (!fd_.valid()) return Status::FromErrno(EBADF);
  Status status = WriteBuffer();
  if (status.ok() && RetryInterrupted([&] { return calls_.Fsync(fd_.get()); }) != 0 &&
      errno != EINVAL) {
    status = Status::FromErrno(errno);
  }
  Status closed = fd_.Close();  // once, whatever happened before
  if (status.ok()) status = closed;
  if (status.ok() && had_old_file_) status = KeepOldFile();
  finished_ = status.ok();
  return status;
}

Status PosixReplacement::KeepOldFile() {
  for (int attempt = 0; attempt < kBackupNameAttempts; ++attempt) {
    backup_ = HiddenNameFor(name_, HiddenKind::kBackup);
    dir_->Claim(backup_);
    if (RetryInterrupted([&] {
          return calls_.LinkAt(dir_->fd(), name_.c_str(), dir_->fd(), backup_.c_str());
        }) == 0) {
      return Status::OK();
    }
    const int error = errno;
    dir_->Release(backup_);
    backup_.clear();
    if (error != EEXIST) break;
  }
  // No hard link (FAT, some network file systems, or a failing link): a
  // copy of the old file serves as its second name.
  return CopyOldFile();
}

Status PosixReplacement::CopyOldFile() {
  Descriptor old(&calls_, RetryInterrupted([&] {
    return calls_.OpenAt(dir_->fd(), name_.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  }));
  if (!old.valid()) return Status::FromErrno(errno);
  backup_ = HiddenNameFor(name_, HiddenKind::kBackup);
  dir_->Claim(backup_);
  Descriptor copy(&calls_, RetryInterrupted([&] {
    return calls_.OpenAt(dir_->fd(), backup_.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }));
  if (!copy.valid()) {
    const int error = errno;
    dir_->Release(backup_);
    backup_.clear();
    return Status::FromErrno(error);
  }
  Status status;
  char block[8192];
  for (;;) {
    const ssize_t got =
        RetryInterrupted([&] { return calls_.Read(old.get(), block, sizeof block); });
    if (got < 0) status = Status::FromErrno(errno);
    if (got <= 0) break;
    status = WriteAll(copy.get(), std::string_view(block, static_cast<size_t>(got)));
    if (!status.ok()) break;
  }
  if (status.ok() && geteuid() == 0 &&
      RetryInterrupted(
          [&] { return calls_.Fchown(copy.get(), old_file_.st_uid, old_file_.st_gid); }) != 0 &&
      errno != EPERM && errno != EINVAL) {
    status = Status::FromErrno(errno);
  }
  if (status.ok() &&
      RetryInterrupted([&] { return calls_.Fchmod(copy.get(), old_file_.st_mode & 07777); }) != 0) {
    status = Status::FromErrno(errno);
  }
  if (status.ok() && RetryInterrupted([&] { return calls_.Fsync(copy.get()); }) != 0 &&
      errno != EINVAL) {
    status = Status::FromErrno(errno);
  }
  Status closed = copy.Close();
  if (status.ok()) status = closed;
  old.Close();
  if (!status.ok()) RemoveName(&backup_);
  return status;
}

Status PosixReplacement::Commit() {
  if (!finished_ || committed_) return Status::FromErrno(EBADF);
  if (RetryInterrupted([&] {
        return calls_.RenameAt(dir_->fd(), temporary_.c_str(), dir_->fd(), name_.c_str());
      }) != 0) {
    return Status::FromErrno(errno);
  }
  dir_->MarkRenamed();
  dir_->Release(temporary_);
  temporary_.clear();
  committed_ = true;
  return Status::OK();
}

std::string PosixReplacement::KeepBackupVisible() {
  const int fd = dir_->fd();
  const std::string kept = KeptNameFor(name_, [&](const std::string& candidate) {
    struct stat info;
    return RetryInterrupted([&] {
             return calls_.FstatAt(fd, candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW);
           }) == 0 ||
           errno != ENOENT;
  });
  if (RetryInterrupted([&] { return calls_.RenameAt(fd, backup_.c_str(), fd, kept.c_str()); }) ==
      0) {
    dir_->MarkRenamed();
    dir_->Release(backup_);
    backup_.clear();
    return JoinPath(dir_->path(), kept);
  }
  if (RetryInterrupted([&] { return calls_.LinkAt(fd, backup_.c_str(), fd, kept.c_str()); }) == 0) {
    dir_->MarkRenamed();
    RemoveName(&backup_);
    return JoinPath(dir_->path(), kept);
  }
  // Neither name could be made: the hidden one stays, and the next run
  // gives it the visible name (it holds the only copy of the old file).
  std::string hidden = JoinPath(dir_->path(), backup_);
  dir_->Release(backup_);
  backup_.clear();
  return hidden + " (the next run keeps it as " + JoinPath(dir_->path(), kept) + ")";
}

// Needs no memory unless it fails, so that memory running out cannot keep
// the old file from coming back.
Status PosixReplacement::Revert() {
  if (!committed_) return Status::FromErrno(EBADF);
  const int fd = dir_->fd();
  if (!had_old_file_) {
    if (RetryInterrupted([&] { return calls_.UnlinkAt(fd, name_.c_str()); }) != 0) {
      const std::string why = Status::FromErrno(errno).message();
      return Status::Error("the new " + JoinPath(dir_->path(), name_) + " could not be removed (" +
                           why + ")");
    }
  } else if (RetryInterrupted(
                 [&] { return calls_.RenameAt(fd, backup_.c_str(), fd, name_.c_str()); }) != 0) {
    const std::string why = Status::FromErrno(errno).message();
    return Status::Error("the old " + JoinPath(dir_->path(), name_) + " could not be put back (" +
                         why + ") and is kept as " + KeepBackupVisible());
  } else {
    dir_->Release(backup_);
    backup_.clear();
  }
  dir_->MarkRenamed();
  committed_ = false;
  return Status::OK();
}

// Needs no memory unless it fails: the new pair is in place already.
Status PosixReplacement::Settle() {
  if (!committed_) return Status::FromErrno(EBADF);
  Status status = dir_->Sync();
  if (!status.ok()) return Status::Error(status.message() + " flushing the directory");
  if (!backup_.empty()) {
    if (RetryInterrupted([&] { return calls_.UnlinkAt(dir_->fd(), backup_.c_str()); }) != 0 &&
        errno != ENOENT) {
      return Status::Error(Status::FromErrno(errno).message() + " removing " + backup_);
    }
    dir_->Release(backup_);
    backup_.clear();
  }
  return Status::OK();
}

}  // namespace kestrel
