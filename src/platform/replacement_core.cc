#include "platform/replacement_core.h"

#include <cerrno>
#include <string>
#include <string_view>

namespace kestrel {
namespace {

// Appended bytes are held in memory up to this size before being written.
constexpr size_t kWriteBufferSize = 64 * 1024;
// Hidden names tried for the old file's second name before giving up.
constexpr int kBackupNameAttempts = 10;

}  // namespace

ReplacementCore::~ReplacementCore() {
  if (open_) steps_->Close();
  RemoveName(ReplacementName::kTemporary, &has_temporary_);
  RemoveName(ReplacementName::kBackup, &has_backup_);
}

void ReplacementCore::RemoveName(ReplacementName name, bool* has) {
  if (!*has) return;
  steps_->Delete(name);
  steps_->Forget(name);
  *has = false;
}

Status ReplacementCore::WriteBuffer() {
  Status status = WriteFully(buffer_, [&](std::string_view part, size_t* written) {
    return steps_->Write(part, written);
  });
  buffer_.clear();
  return status;
}

Status ReplacementCore::Append(std::string_view bytes) {
  if (!open_) return Status::FromErrno(EBADF);
  buffer_.append(bytes);
  if (buffer_.size() < kWriteBufferSize) return Status::OK();
  return WriteBuffer();
}

Status ReplacementCore::Finish() {
  if (!open_) return Status::FromErrno(EBADF);
  Status status = WriteBuffer();
  if (status.ok()) status = steps_->Flush();
  open_ = false;
  Status closed = steps_->Close();  // once, whatever happened before
  if (status.ok()) status = closed;
  if (status.ok() && had_old_file_) status = KeepOldFile();
  finished_ = status.ok();
  return status;
}

Status ReplacementCore::KeepOldFile() {
  for (int attempt = 0; attempt < kBackupNameAttempts; ++attempt) {
    steps_->NameBackup();
    Status linked = steps_->Link(ReplacementName::kTarget, ReplacementName::kBackup);
    if (linked.ok()) {
      has_backup_ = true;
      return Status::OK();
    }
    steps_->Forget(ReplacementName::kBackup);
    if (linked.error_number() != EEXIST) break;
  }
  // No hard link (FAT, some network file systems, or a failing link): a
  // copy of the old file serves as its second name.
  steps_->NameBackup();
  Status copied = steps_->Copy(ReplacementName::kTarget, ReplacementName::kBackup);
  if (!copied.ok()) {
    steps_->Forget(ReplacementName::kBackup);
    return copied;
  }
  has_backup_ = true;
  return Status::OK();
}

Status ReplacementCore::Commit() {
  if (!finished_ || committed_) return Status::FromErrno(EBADF);
  Status moved = steps_->Move(ReplacementName::kTemporary, ReplacementName::kTarget);
  if (!moved.ok()) return moved;
  steps_->Forget(ReplacementName::kTemporary);
  has_temporary_ = false;
  committed_ = true;
  return Status::OK();
}

std::string ReplacementCore::KeepBackupVisible() {
  steps_->NameKept();
  has_backup_ = false;
  if (steps_->Move(ReplacementName::kBackup, ReplacementName::kKept).ok()) {
    steps_->Forget(ReplacementName::kBackup);
    return steps_->PathText(ReplacementName::kKept);
  }
  if (steps_->Link(ReplacementName::kBackup, ReplacementName::kKept).ok()) {
    steps_->Delete(ReplacementName::kBackup);
    steps_->Forget(ReplacementName::kBackup);
    return steps_->PathText(ReplacementName::kKept);
  }
  // Neither name could be made: the hidden one stays, and the next run
  // gives it the visible name (it holds the only copy of the old file).
  std::string hidden = steps_->PathText(ReplacementName::kBackup);
  steps_->Forget(ReplacementName::kBackup);
  return hidden + " (the next run keeps it as " + steps_->PathText(ReplacementName::kKept) + ")";
}

// Needs no memory unless it fails, so that memory running out cannot keep
// the old file from coming back.
Status ReplacementCore::Revert() {
  if (!committed_) return Status::FromErrno(EBADF);
  if (!had_old_file_) {
    Status removed = steps_->Delete(ReplacementName::kTarget);
    if (!removed.ok()) {
      return Status::Error("the new " + steps_->PathText(ReplacementName::kTarget) +
                           " could not be removed (" + removed.message() + ")");
    }
  } else {
    Status moved = steps_->Move(ReplacementName::kBackup, ReplacementName::kTarget);
    if (!moved.ok()) {
      const std::string target = steps_->PathText(ReplacementName::kTarget);
      return Status::Error("the old " + target + " could not be put back (" + moved.message() +
                           ") and is kept as " + KeepBackupVisible());
    }
    steps_->Forget(ReplacementName::kBackup);
    has_backup_ = false;
  }
  committed_ = false;
  return Status::OK();
}

// Needs no memory unless it fails: the new pair is in place already.
Status ReplacementCore::Settle() {
  if (!committed_) return Status::FromErrno(EBADF);
  Status status = steps_->FlushDirectory();
  if (!status.ok()) return Status::Error(status.message() + " flushing the directory");
  if (has_backup_) {
    status = steps_->DropBackup();
    if (!status.ok()) {
      return Status::Error(status.message() + " removing " +
                           steps_->EntryText(ReplacementName::kBackup));
    }
    steps_->Forget(ReplacementName::kBackup);
    has_backup_ = false;
  }
  return Status::OK();
}

}  // namespace kestrel
