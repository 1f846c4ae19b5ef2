#include "platform/windows/windows_replacement.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/hidden_names.h"
#include "platform/status.h"
#include "platform/windows/windows_names.h"
#include "platform/windows/windows_signals.h"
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
        target_(dir_ + name_),
        temporary_(dir_ + temporary),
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

  void NameBackup() override { backup_ = dir_ + HiddenNameFor(name_, HiddenKind::kBackup); }

  void NameKept() override {
    kept_ = dir_ + KeptNameFor(name_, [&](const std::wstring& candidate) {
              return calls_.Attributes((dir_ + candidate).c_str()) != INVALID_FILE_ATTRIBUTES;
            });
  }

  void Forget(ReplacementName name) override { Path(name).clear(); }

  Status Link(ReplacementName from, ReplacementName to) override {
    return Done(calls_.HardLink(Path(to).c_str(), Path(from).c_str()));
  }

  Status Copy(ReplacementName from, ReplacementName to) override {
    return Done(calls_.Copy(Path(from).c_str(), Path(to).c_str(), TRUE));
  }

  Status Move(ReplacementName from, ReplacementName to) override {
    if (to == ReplacementName::kKept) {
      return Done(calls_.Move(Path(from).c_str(), Path(to).c_str(), 0));
    }
    return Done(MoveReplacing(Path(from), Path(to)));
  }

  Status Delete(ReplacementName name) override { return Done(DeleteEntry(Path(name))); }

  // An old file still open elsewhere keeps its hidden name for the next
  // run's clean-up.
  Status DropBackup() override {
    DeleteEntry(backup_);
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

  std::string PathText(ReplacementName name) const override { return WideToCp437(Path(name)); }

  std::string EntryText(ReplacementName name) const override {
    return WideToCp437(std::wstring_view(Path(name)).substr(dir_.size()));
  }

 private:
  template <typename Self>
  static auto& PathOf(Self& self, ReplacementName name) {
    switch (name) {
      case ReplacementName::kTarget:
        return self.target_;
      case ReplacementName::kTemporary:
        return self.temporary_;
      case ReplacementName::kBackup:
        return self.backup_;
      case ReplacementName::kKept:
        break;
    }
    return self.kept_;
  }
  std::wstring& Path(ReplacementName name) { return PathOf(*this, name); }
  const std::wstring& Path(ReplacementName name) const { return PathOf(*this, name); }

  // Moves from onto to, replacing it, tried again while the file is in use.
  BOOL MoveReplacing(const std::wstring& from, const std::wstring& to) {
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

  // Deletes the entry, tried again while the file is in use.
  BOOL DeleteEntry(const std::wstring& entry) {
    for (int attempt = 1;; ++attempt) {
      if (calls_.Delete(entry.c_str())) return TRUE;
      const DWORD error = GetLastError();
      if (!InUse(error) || attempt == kSharingAttempts || WindowsTerminationRecorded()) {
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
  std::wstring target_;     // dir_ + name_
  std::wstring temporary_;  // the new content's path until Commit
  std::wstring backup_;     // the old file's second path, while there is one
  std::wstring kept_;       // the old file's visible path, once chosen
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
