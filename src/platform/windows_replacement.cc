#include "platform/windows_replacement.h"

#include <cerrno>
#include <string>
#include <utility>

#include "platform/status.h"
#include "platform/windows_names.h"
#include "platform/windows_signals.h"
#include "platform/windows_status.h"

namespace kestrel {
namespace {

// Appended bytes are held in memory up to this size before being written.
constexpr size_t kWriteBufferSize = 64 * 1024;
// The largest single WriteFile.
constexpr size_t kLargestWrite = 1 << 20;
// Hidden names tried for the old file's second name before giving up.
constexpr int kBackupNameAttempts = 10;

// The errors of a file that another program holds open.
bool InUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

}  // namespace

WindowsReplacement::WindowsReplacement(WindowsCalls& calls,
                                       std::shared_ptr<WindowsDirectoryLock> lock, std::wstring dir,
                                       std::wstring name, std::wstring temporary, HANDLE file,
                                       bool had_old_file)
    : calls_(calls),
      lock_(std::move(lock)),
      dir_(std::move(dir)),
      name_(std::move(name)),
      temporary_(std::move(temporary)),
      file_(file),
      had_old_file_(had_old_file) {}

WindowsReplacement::~WindowsReplacement() {
  if (file_ != INVALID_HANDLE_VALUE) calls_.Close(file_);
  RemoveName(&temporary_);
  RemoveName(&backup_);
}

std::string WindowsReplacement::Shown(const std::wstring& entry) const {
  return WideToCp437(Path(entry));
}

void WindowsReplacement::RemoveName(std::wstring* entry) {
  if (entry->empty()) return;
  DeleteEntry(Path(*entry));
  entry->clear();
}

BOOL WindowsReplacement::MoveReplacing(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 1;; ++attempt) {
    if (calls_.Move(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return TRUE;
    const DWORD error = GetLastError();
    if (!InUse(error)) return FALSE;
    if (attempt == kSharingAttempts || WindowsTerminationRecorded()) {
      // Access is denied to a move whose target is open without delete
      // sharing; a target that is not read-only is one the board holds.
      const DWORD attributes = calls_.Attributes(to.c_str());
      const bool read_only =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
      SetLastError(error == ERROR_ACCESS_DENIED && read_only ? error : ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    calls_.Pause(kSharingPauseMs);
  }
}

BOOL WindowsReplacement::DeleteEntry(const std::wstring& entry) {
  for (int attempt = 1;; ++attempt) {
    if (calls_.Delete(entry.c_str())) return TRUE;
    const DWORD error = GetLastError();
    if (!InUse(error) || attempt == kSharingAttempts || WindowsTerminationRecorded()) return FALSE;
    calls_.Pause(kSharingPauseMs);
  }
}

Status WindowsReplacement::WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD size =
        static_cast<DWORD>(bytes.size() < kLargestWrite ? bytes.size() : kLargestWrite);
    DWORD written = 0;
    if (!calls_.Write(file, bytes.data(), size, &written)) return LastWin32Status();
    if (written == 0) return Status::Error("Write made no progress");
    bytes.remove_prefix(written);
  }
  return Status::OK();
}

Status WindowsReplacement::Append(std::string_view bytes) {
  if (file_ == INVALID_HANDLE_VALUE) return Status::FromErrno(EBADF);
  buffer_.append(bytes);
  if (buffer_.size() < kWriteBufferSize) return Status::OK();
  Status status = WriteAll(file_, buffer_);
  buffer_.clear();
  return status;
}

Status WindowsReplacement::Finish() {
  if (file_ == INVALID_HANDLE_VALUE) return Status::FromErrno(EBADF);
  Status status = WriteAll(file_, buffer_);
  buffer_.clear();
  if (status.ok() && !calls_.Flush(file_)) status = LastWin32Status();
  const bool closed = calls_.Close(file_) != 0;  // once, whatever happened before
  file_ = INVALID_HANDLE_VALUE;
  if (status.ok() && !closed) status = LastWin32Status();
  if (status.ok() && had_old_file_) status = KeepOldFile();
  finished_ = status.ok();
  return status;
}

Status WindowsReplacement::KeepOldFile() {
  const std::wstring old_path = Path(name_);
  for (int attempt = 0; attempt < kBackupNameAttempts; ++attempt) {
    backup_ = WindowsHiddenNameFor(name_, WindowsHiddenKind::kBackup);
    if (calls_.HardLink(Path(backup_).c_str(), old_path.c_str())) return Status::OK();
    const DWORD error = GetLastError();
    backup_.clear();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  // No hard link (FAT, some network drives, or a failing link): a copy of
  // the old file serves as its second name.
  backup_ = WindowsHiddenNameFor(name_, WindowsHiddenKind::kBackup);
  if (calls_.Copy(old_path.c_str(), Path(backup_).c_str(), TRUE)) return Status::OK();
  Status status = LastWin32Status();
  backup_.clear();
  return status;
}

Status WindowsReplacement::Commit() {
  if (!finished_ || committed_) return Status::FromErrno(EBADF);
  if (!MoveReplacing(Path(temporary_), Path(name_))) return LastWin32Status();
  temporary_.clear();
  committed_ = true;
  return Status::OK();
}

std::string WindowsReplacement::KeepBackupVisible() {
  std::wstring kept = name_ + L".kestrel-kept";
  for (int n = 2; calls_.Attributes(Path(kept).c_str()) != INVALID_FILE_ATTRIBUTES && n < 1000;
       ++n) {
    kept = name_ + L".kestrel-kept-" + std::to_wstring(n);
  }
  if (calls_.Move(Path(backup_).c_str(), Path(kept).c_str(), 0)) {
    backup_.clear();
    return Shown(kept);
  }
  // The hidden name stays, and the next run gives it the visible name (it
  // holds the only copy of the old file).
  std::string hidden = Shown(backup_);
  backup_.clear();
  return hidden + " (the next run keeps it as " + Shown(kept) + ")";
}

Status WindowsReplacement::Revert() {
  if (!committed_) return Status::FromErrno(EBADF);
  const std::string shown = Shown(name_);
  if (!had_old_file_) {
    if (!DeleteEntry(Path(name_))) {
      return Status::Error("the new " + shown + " could not be removed (" +
                           LastWin32Status().message() + ")");
    }
  } else if (!MoveReplacing(Path(backup_), Path(name_))) {
    const std::string why = LastWin32Status().message();
    return Status::Error("the old " + shown + " could not be put back (" + why +
                         ") and is kept as " + KeepBackupVisible());
  } else {
    backup_.clear();
  }
  committed_ = false;
  return Status::OK();
}

Status WindowsReplacement::Settle() {
  if (!committed_) return Status::FromErrno(EBADF);
  // The moves' directory entries to the disk, where the system lets a
  // directory be flushed; elsewhere the file system's journal keeps them.
  const std::wstring dir = dir_.empty() ? L"." : dir_;
  HANDLE handle = calls_.Create(dir.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle != INVALID_HANDLE_VALUE) {
    calls_.Flush(handle);
    calls_.Close(handle);
  }
  // An old file still open elsewhere keeps its hidden name for the next
  // run's clean-up.
  if (!backup_.empty()) {
    DeleteEntry(Path(backup_));
    backup_.clear();
  }
  return Status::OK();
}

}  // namespace kestrel
