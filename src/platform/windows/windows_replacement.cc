#include "platform/windows/windows_replacement.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/hidden_names.h"
#include "platform/status.h"
#include "platform/stop_flags.h"
#include "platform/windows/windows_names.h"
#include "platform/windows/windows_status.h"

namespace kestrel {
namespace {

// The largest single WriteFile.
constexpr size_t kLargestWrite = 1 << 20;

// The errors of a file that another program holds open.
bool InUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// The outcome of a Win32 call that returns a BOOL.
Status Done(BOOL succeeded) { return succeeded ? Status::OK() : LastWin32Status(); }

class WindowsReplacementSteps : public ReplacementPrimitives {
 public:
  WindowsReplacementSteps(WindowsCalls& calls, std::shared_ptr<WindowsDirectoryLock> lock,
                          std::wstring dir, std::wstring name, std::wstring temporary, HANDLE file)
      : calls_(calls),
        lock_(std::move(lock)),
        dir_(std::move(dir)),
        name_(std::move(name)),
        paths_{dir_ + name_, dir_ + temporary, L"", L""},
        file_(file) {}

  Status Write(std::string_view bytes, size_t* written) override {
    const DWORD size =
        static_cast<DWORD>(bytes.size() < kLargestWrite ? bytes.size() : kLargestWrite);
    DWORD wrote = 0;
    if (!calls_.Write(file_, bytes.data(), size, &wrote)) return LastWin32Status();
    *written = wrote;
    return Status::OK();
  }

  Status Flush() override { return Done(calls_.Flush(file_)); }

  Status Close() override {
    const BOOL closed = calls_.Close(file_);
    file_ = INVALID_HANDLE_VALUE;
    return Done(closed);
  }

  void NameBackup() override { paths_.backup = dir_ + HiddenNameFor(name_, HiddenKind::kBackup); }

  void NameKept() override {
    paths_.kept = dir_ + KeptNameFor(name_, [&](const std::wstring& candidate) {
                    return calls_.Attributes((dir_ + candidate).c_str()) != INVALID_FILE_ATTRIBUTES;
                  });
  }

  void Forget(ReplacementName name) override { paths_[name].clear(); }

  Status Link(ReplacementName from, ReplacementName to) override {
    return Done(calls_.HardLink(paths_[to].c_str(), paths_[from].c_str()));
  }

  Status Copy(ReplacementName from, ReplacementName to) override {
    return Done(calls_.Copy(paths_[from].c_str(), paths_[to].c_str(), TRUE));
  }

  Status Move(ReplacementName from, ReplacementName to) override {
    if (to == ReplacementName::kKept) {
      return Done(calls_.Move(paths_[from].c_str(), paths_[to].c_str(), 0));
    }
    return Done(MoveReplacing(paths_[from], paths_[to]));
  }

  Status Delete(ReplacementName name) override { return Done(DeleteEntry(paths_[name])); }

  // An old file still open elsewhere keeps its hidden name for the next
  // run's clean-up.
  Status DropBackup() override {
    DeleteEntry(paths_.backup);
    return Status::OK();
  }

  // The moves' directory entries to the disk, where the system lets a
  // directory be flushed; elsewhere the file system's journal keeps them.
  Status FlushDirectory() override {
    const wchar_t* dir = dir_.empty() ? L"." : dir_.c_str();
    HANDLE handle = calls_.Create(dir, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle != INVALID_HANDLE_VALUE) {
      calls_.Flush(handle);
      calls_.Close(handle);
    }
    return Status::OK();
  }

  std::string PathText(ReplacementName name) const override { return WideToCp437(paths_[name]); }

  std::string EntryText(ReplacementName name) const override {
    return WideToCp437(std::wstring_view(paths_[name]).substr(dir_.size()));
  }

 private:
  // Moves from onto to, replacing it, tried again while the file is in use.
  BOOL MoveReplacing(const std::wstring& from, const std::wstring& to) {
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

  // Deletes the entry, tried again while the file is in use.
  BOOL DeleteEntry(const std::wstring& entry) {
    for (int attempt = 1;; ++attempt) {
      if (calls_.Delete(entry.c_str())) return TRUE;
      const DWORD error = GetLastError();
      if (!InUse(error) || attempt == kSharingAttempts || TerminationRecorded()) {
        return FALSE;
      }
      calls_.Pause(kSharingPauseMs);
    }
  }

  WindowsCalls& calls_;
  std::shared_ptr<WindowsDirectoryLock> lock_;
  const std::wstring dir_;
  const std::wstring name_;
  // Full paths, made before they are needed, so that Commit, Revert and
  // Settle need no memory unless they fail.
  ReplacementNames<std::wstring> paths_;
  HANDLE file_;
};

}  // namespace

WindowsReplacement::WindowsReplacement(WindowsCalls& calls,
                                       std::shared_ptr<WindowsDirectoryLock> lock, std::wstring dir,
                                       std::wstring name, std::wstring temporary, HANDLE file,
                                       bool had_old_file)
    : ReplacementCore(
          std::make_unique<WindowsReplacementSteps>(calls, std::move(lock), std::move(dir),
                                                    std::move(name), std::move(temporary), file),
          had_old_file) {}

}  // namespace kestrel
