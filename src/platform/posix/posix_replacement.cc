/*
 * Carries out, as POSIX system calls, the steps by which a ReplacementCore swaps a file for a new
 * one. The core is handed the steps object when it is built and refers to files by role; entries_
 * turns each role into a name, looked up relative to the descriptor of dir_. The backup and kept
 * names start empty, so NameBackup or NameKept has to run before a step that uses that role. A
 * failed call comes back as a Status made from errno.
 */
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
#include "platform/hidden_names.h"

namespace kestrel {
namespace {

// Blocks in which the old file is copied.
constexpr size_t kCopyBlock = 8192;

// The errno of a failed call as a Status.
Status Failed() { return Status::FromErrno(errno); }

class PosixReplacementSteps : public ReplacementPrimitives {
 public:
  // Copies *old_file, so the caller's struct need only last for this call.
  PosixReplacementSteps(PosixCalls& calls, std::shared_ptr<LockedDirectory> dir, std::string name,
                        std::string temporary, Descriptor fd, const struct stat* old_file)
      : calls_(calls),
        dir_(std::move(dir)),
        entries_{std::move(name), std::move(temporary), "", ""},
        fd_(std::move(fd)) {
    if (old_file != nullptr) old_file_ = *old_file;
    // Read from entries_ because the parameter temporary has been moved from.
    dir_->Claim(entries_.temporary);
  }

  // Makes one write, which may take fewer bytes than given; *written tells how many and is left
  // unset on failure.
  Status Write(std::string_view bytes, size_t* written) override {
    return WriteTo(fd_.get(), bytes, written);
  }

  Status Flush() override { return FlushFile(fd_.get()); }

  Status Close() override { return fd_.Close(); }

  void NameBackup() override {
    entries_.backup = HiddenNameFor(entries_.target, HiddenKind::kBackup);
    dir_->Claim(entries_.backup);
  }

  // A candidate counts as free only when the lookup fails with ENOENT; any other error counts as
  // taken, so a doubtful name is passed over. Links are not followed, so a dangling symbolic link
  // also occupies its name.
  void NameKept() override {
    entries_.kept = KeptNameFor(entries_.target, [&](const std::string& candidate) {
      struct stat info;
      return RetryInterrupted([&] {
               return calls_.FstatAt(dir_->fd(), candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW);
             }) == 0 ||
             errno != ENOENT;
    });
  }

  void Forget(ReplacementName name) override {
    std::string& entry = entries_[name];
    // Release needs the name's text, so it comes before the clear; the file itself is not touched.
    dir_->Release(entry);
    entry.clear();
  }

  // Fails when the name to already exists, whereas Move replaces what is there.
  Status Link(ReplacementName from, ReplacementName to) override {
    const int fd = dir_->fd();
    if (RetryInterrupted([&] {
          return calls_.LinkAt(fd, entries_[from].c_str(), fd, entries_[to].c_str());
        }) != 0) {
      return Failed();
    }
    Changed(to);
    return Status::OK();
  }

  Status Copy(ReplacementName from, ReplacementName to) override {
    const int fd = dir_->fd();
    // O_NONBLOCK keeps the open from waiting if the entry is a FIFO, and O_NOFOLLOW refuses a
    // symbolic link.
    Descriptor old(&calls_, RetryInterrupted([&] {
      return calls_.OpenAt(fd, entries_[from].c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    }));
    if (!old.valid()) return Failed();
    // O_EXCL makes this fail on an existing name, and the return below then leaves that file
    // alone. Mode 0600 keeps the copy private until the old mode is set.
    Descriptor copy(&calls_, RetryInterrupted([&] {
      return calls_.OpenAt(fd, entries_[to].c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    if (!copy.valid()) return Failed();
    Status status = CopyBytes(old.get(), copy.get());
    // Only root tries to restore the owner, and a refusal with EPERM or EINVAL is tolerated. This
    // precedes Fchmod because changing the owner can clear the set-user-ID and set-group-ID bits.
    if (status.ok() && calls_.EffectiveUserId() == 0 &&
        RetryInterrupted(
            [&] { return calls_.Fchown(copy.get(), old_file_.st_uid, old_file_.st_gid); }) != 0 &&
        errno != EPERM && errno != EINVAL) {
      status = Failed();
    }
    if (status.ok() && RetryInterrupted([&] {
                         // The mask drops the file type: 0100640 becomes 0640.
                         return calls_.Fchmod(copy.get(), old_file_.st_mode & 07777);
                       }) != 0) {
      status = Failed();
    }
    if (status.ok()) status = FlushFile(copy.get());
    // Closed even after a failure, but the earlier error is the one reported.
    Status closed = copy.Close();
    if (status.ok()) status = closed;
    old.Close();
    // An incomplete copy must not pass for the old file; the result of Delete is ignored to keep
    // the first error.
    if (!status.ok()) Delete(to);
    return status;
  }

  Status Move(ReplacementName from, ReplacementName to) override {
    const int fd = dir_->fd();
    if (RetryInterrupted([&] {
          return calls_.RenameAt(fd, entries_[from].c_str(), fd, entries_[to].c_str());
        }) != 0) {
      return Failed();
    }
    Changed(to);
    return Status::OK();
  }

  Status Delete(ReplacementName name) override {
    if (RetryInterrupted([&] { return calls_.UnlinkAt(dir_->fd(), entries_[name].c_str()); }) !=
        0) {
      return Failed();
    }
    Changed(name);
    return Status::OK();
  }

  // A backup that is already gone counts as dropped, while Delete reports a missing name as a
  // failure.
  Status DropBackup() override {
    if (RetryInterrupted([&] { return calls_.UnlinkAt(dir_->fd(), entries_.backup.c_str()); }) !=
            0 &&
        errno != ENOENT) {
      return Failed();
    }
    return Status::OK();
  }

  Status FlushDirectory() override { return dir_->Sync(); }

  std::string PathText(ReplacementName name) const override {
    return JoinPath(dir_->path(), entries_[name]);
  }

  std::string EntryText(ReplacementName name) const override { return entries_[name]; }

 private:
  // A visible name made or removed: the directory is flushed at the next
  // Settle. Hidden names need not last past a crash.
  void Changed(ReplacementName name) {
    if (name == ReplacementName::kTarget || name == ReplacementName::kKept) dir_->MarkRenamed();
  }

  // Writes the file open on fd through to the disk. A file system that
  // cannot flush a file (EINVAL) keeps nothing back.
  Status FlushFile(int fd) {
    if (RetryInterrupted([&] { return calls_.Fsync(fd); }) != 0 && errno != EINVAL) return Failed();
    return Status::OK();
  }

  Status WriteTo(int fd, std::string_view bytes, size_t* written) {
    const ssize_t wrote =
        RetryInterrupted([&] { return calls_.Write(fd, bytes.data(), bytes.size()); });
    if (wrote < 0) return Failed();
    *written = static_cast<size_t>(wrote);
    return Status::OK();
  }

  // Copies what is left of the file open on from to the one open on to.
  Status CopyBytes(int from, int to) {
    char block[kCopyBlock];
    // A regular file of 20000 bytes arrives as 8192, 8192 and 3616 bytes; the next read gives 0
    // and ends the loop.
    for (;;) {
      const ssize_t got = RetryInterrupted([&] { return calls_.Read(from, block, sizeof block); });
      if (got < 0) return Failed();
      if (got == 0) return Status::OK();
      Status status = WriteFully(
          std::string_view(block, static_cast<size_t>(got)),
          [&](std::string_view part, size_t* written) { return WriteTo(to, part, written); });
      if (!status.ok()) return status;
    }
  }

  PosixCalls& calls_;
  std::shared_ptr<LockedDirectory> dir_;
  ReplacementNames<std::string> entries_;  // names in the directory
  Descriptor fd_;
  // Owner and mode for Copy; all zero when there was no old file.
  struct stat old_file_ = {};
};

}  // namespace

// The core is told only whether an old file exists; its status goes to the steps.
PosixReplacement::PosixReplacement(PosixCalls& calls, std::shared_ptr<LockedDirectory> dir,
                                   std::string name, std::string temporary, Descriptor fd,
                                   const struct stat* old_file)
    : ReplacementCore(
          std::make_unique<PosixReplacementSteps>(calls, std::move(dir), std::move(name),
                                                  std::move(temporary), std::move(fd), old_file),
          old_file != nullptr) {}

}  // namespace kestrel
