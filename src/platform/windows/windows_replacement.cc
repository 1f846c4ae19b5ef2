#include "platform/windows/windows_replacement.h"

#include <cerrno>
#include <string>
#include <utility>

#include "platform/status.h"
#include "platform/stop_flags.h"
#include "platform/windows/windows_names.h"
#include "platform/windows/windows_status.h"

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
      target_(dir_ + name_),
      temporary_(dir_ + temporary),
      file_(file),
      had_old_file_(had_old_file) {}

WindowsReplacement::~WindowsReplacement() {
  if (file_ != INVALID_HANDLE_VALUE) calls_.Close(file_);
  RemoveName(&temporary_);
  RemoveName(&backup_);
}

void WindowsReplacement::RemoveName(std::wstring* path) {
  if (path->empty()) return;
  DeleteEntry(*path);
  path->clear();
}

BOOL WindowsReplacement::MoveReplacing(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 1;; ++attempt) {
    if (calls_.Move(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return TRUE;
    const DWORD error = GetLastError();
    if (!InUse(error)) return FALSE;
    if (attempt == kSharingAttempts || TerminationRecorded()) {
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
    if (!InUse(error) || attempt == kSharingAttempts || TerminationRecorded()) return FALSE;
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
  for (int attempt = 0; attempt < kBackupNameAttempts; ++attempt) {
    backup_ = Path(WindowsHiddenNameFor(name_, WindowsHiddenKind::kBackup));
    if (calls_.HardLink(backup_.c_str(), target_.c_str())) return Status::OK();
    const DWORD error = GetLastError();
    backup_.clear();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  // No hard link (FAT, some network drives, or a failing link): a copy of
  // the old file serves as its second name.
  backup_ = Path(WindowsHiddenNameFor(name_, WindowsHiddenKind::kBackup));
  if (calls_.Copy(target_.c_str(), backup_.c_str(), TRUE)) return Status::OK();
  Status status = LastWin32Status();
  backup_.clear();
  return status;
}

Status WindowsReplacement::Commit() {
  if (!finished_ || committed_) return Status::FromErrno(EBADF);
  if (!MoveReplacing(temporary_, target_)) return LastWin32Status();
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
  if (calls_.Move(backup_.c_str(), Path(kept).c_str(), 0)) {
    backup_.clear();
    return WideToCp437(Path(kept));
  }
  // The hidden name stays, and the next run gives it the visible name (it
  // holds the only copy of the old file).
  std::string hidden = WideToCp437(backup_);
  backup_.clear();
  return hidden + " (the next run keeps it as " + WideToCp437(Path(kept)) + ")";
}

// Needs no memory unless it fails, so that memory running out cannot keep
// the old file from coming back.
Status WindowsReplacement::Revert() {
  if (!committed_) return Status::FromErrno(EBADF);
  if (!had_old_file_) {
    if (!DeleteEntry(target_)) {
      const std::string why = LastWin32Status().message();
      return Status::Error("the new " + WideToCp437(target_) + " could not be removed (" + why +
                           ")");
    }
  } else if (!MoveReplacing(backup_, target_)) {
    const std::string why = LastWin32Status().message();
    return Status::Error("the old " + WideToCp437(target_) + " could not be put back (" + why +
                         ") and is kept as " + KeepBackupVisible());
  } else {
    backup_.clear();
  }
  committed_ = false;
  return Status::OK();
}

// Needs no memory: the new pair is in place already.
Status WindowsReplacement::Settle() {
  if (!committed_) return Status::FromErrno(EBADF);
  // The moves' directory entries to the disk, where the system lets a
  // directory be flushed; elsewhere the file system's journal keeps them.
  const wchar_t* dir = dir_.empty() ? L"." : dir_.c_str();
  HANDLE handle = calls_.Create(dir, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle != INVALID_HANDLE_VALUE) {
    calls_.Flush(handle);
    calls_.Close(handle);
  }
  // An old file still open elsewhere keeps its hidden name for the next
  // run's clean-up.
  if (!backup_.empty()) {
    DeleteEntry(backup_);
    backup_.clear();
  }
  return Status::OK();
}

}  // namespace kestrel
