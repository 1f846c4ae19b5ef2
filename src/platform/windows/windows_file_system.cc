// The Windows FileSystem: DOS paths made native by windows_names, input
// files opened read-only with every sharing allowed, bulletins replaced by
// WindowsReplacement under the pair's lock file, two names for one file
// refused.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cwctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/file_system.h"
#include "platform/live_targets.h"
#include "platform/status.h"
#include "platform/stop_flags.h"
#include "platform/windows/windows_directory_lock.h"
#include "platform/windows/windows_names.h"
#include "platform/windows/windows_platform.h"
#include "platform/windows/windows_replacement.h"
#include "platform/windows/windows_status.h"

namespace kestrel {
namespace {

// The largest single ReadFile.
constexpr size_t kLargestRead = 1 << 20;
// Temporary names tried before giving up on finding a free one.
constexpr int kTemporaryNameAttempts = 100;
// Everyone else may read, write, rename and delete a file Kestrel has open:
// the board reads its bulletins while they are replaced.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsDirectory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// True for a regular file on a disk (links followed); never fails.
bool IsRegularFile(WindowsCalls& calls, const std::wstring& path) {
  HANDLE file = calls.Create(path.c_str(), 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool regular = calls.FileType(file) == FILE_TYPE_DISK &&
                       calls.FileInformation(file, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  calls.Close(file);
  return regular;
}

// Closes and deletes a temporary file just made unless the replacement
// that is to own it took it over, so that memory running out in between
// leaves no file behind. Needs no memory itself.
class TemporaryGuard {
 public:
  // REQUIRES: calls and path outlive the guard.
  TemporaryGuard(WindowsCalls& calls, HANDLE file, const std::wstring& path)
      : calls_(calls), file_(file), path_(path) {}
  ~TemporaryGuard() {
    if (!armed_) return;
    calls_.Close(file_);
    calls_.Delete(path_.c_str());
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

  // The replacement owns the file from now on.
  void Dismiss() { armed_ = false; }

 private:
  WindowsCalls& calls_;
  HANDLE file_;
  const std::wstring& path_;
  bool armed_ = true;
};

class WindowsReadableFile : public ReadableFile {
 public:
  WindowsReadableFile(WindowsCalls& calls, HANDLE file) : calls_(calls), file_(file) {}
  ~WindowsReadableFile() override {
    if (file_ != INVALID_HANDLE_VALUE) calls_.Close(file_);
  }

  // Fills the buffer as far as the file goes, so a short count means the
  // end of the file. Once a break or a termination is recorded it reads
  // no more and fails as an aborted operation ("Interrupted"), so a reader
  // sees the stop at its next read.
  Status Read(size_t n, char* buffer, size_t* read_count) override {
    *read_count = 0;
    if (file_ == INVALID_HANDLE_VALUE) return Status::FromErrno(EBADF);
    while (*read_count < n) {
      if (StopRecorded()) return StatusFromWin32(ERROR_OPERATION_ABORTED);
      const size_t want = n - *read_count < kLargestRead ? n - *read_count : kLargestRead;
      DWORD got = 0;
      if (!calls_.Read(file_, buffer + *read_count, static_cast<DWORD>(want), &got)) {
        return LastWin32Status();
      }
      if (got == 0) break;
      *read_count += got;
    }
    return Status::OK();
  }

  Status Length(uint64_t* length) override {
    if (file_ == INVALID_HANDLE_VALUE) return Status::FromErrno(EBADF);
    LARGE_INTEGER size;
    if (!calls_.FileSize(file_, &size)) return LastWin32Status();
    *length = static_cast<uint64_t>(size.QuadPart);
    return Status::OK();
  }

  Status Close() override {
    if (file_ == INVALID_HANDLE_VALUE) return Status::FromErrno(EBADF);
    const bool closed = calls_.Close(file_) != 0;
    file_ = INVALID_HANDLE_VALUE;
    return closed ? Status::OK() : LastWin32Status();
  }

 private:
  WindowsCalls& calls_;
  HANDLE file_;
};

class WindowsFileSystem : public FileSystem {
 public:
  explicit WindowsFileSystem(const WindowsFileSystemOptions& options)
      : calls_(*options.calls), lock_wait_ms_(options.lock_wait_milliseconds) {}

  // The task runs as the board's account already: nothing to change.
  Status TakeBoardOwnersRights() override { return Status::OK(); }

  bool RegularFileMatches(const std::string& dos_path) override {
    const DosPath path = SplitDosPath(dos_path);
    if (path.components.empty()) return false;
    const std::string& last = path.components.back();
    if (!HasWildcard(last)) {
      std::wstring native;
      return NativePath(dos_path, &native).ok() && IsRegularFile(calls_, native);
    }
    // The directory's entries by FindFirstFileW, matched by Kestrel's own
    // rule rather than the system's (which also matches short names).
    std::string sibling = path.absolute ? "\\" : "";
    for (size_t i = 0; i + 1 < path.components.size(); ++i) sibling += path.components[i] + "\\";
    std::wstring dir;
    if (!NativePath(sibling + "x", &dir).ok()) return false;
    dir = NativeDirectoryOf(dir);
    WIN32_FIND_DATAW found;
    HANDLE search = calls_.FindFirst((dir + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool matched = false;
    do {
      const std::wstring name = found.cFileName;
      matched = name != L"." && name != L".." && !IsDirectory(found.dwFileAttributes) &&
                WildcardMatches(last, WideToCp437(name)) && !IsDeviceName(WideToCp437(name)) &&
                IsRegularFile(calls_, dir + name);
    } while (!matched && calls_.FindNext(search, &found));
    calls_.FindEnd(search);
    return matched;
  }

  Status OpenForReading(const std::string& dos_path, std::unique_ptr<ReadableFile>* file) override {
    std::wstring native;
    Status status = NativePath(dos_path, &native);
    if (!status.ok()) return status;
    HANDLE handle = calls_.Create(native.c_str(), GENERIC_READ, kShareAll, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // Windows denies opening a directory as a file.
      if (error == ERROR_ACCESS_DENIED && IsDirectory(calls_.Attributes(native.c_str()))) {
        return Status::FromErrno(EISDIR);
      }
      return StatusFromWin32(error);
    }
    std::unique_ptr<WindowsReadableFile> opened;
    try {
      opened = std::make_unique<WindowsReadableFile>(calls_, handle);
    } catch (...) {  // memory ran out: the file is closed all the same
      calls_.Close(handle);
      throw;
    }
    if (calls_.FileType(handle) != FILE_TYPE_DISK) return Status::Error("Not a regular file");
    *file = std::move(opened);
    return Status::OK();
  }

  Status CreateReplacement(const std::string& dos_path, ReplacementNotices* notices,
                           std::unique_ptr<Replacement>* replacement) override {
    std::wstring native;
    Status status = NativePath(dos_path, &native);
    if (!status.ok()) return status;
    const std::wstring dir = NativeDirectoryOf(native);
    std::wstring name = native.substr(dir.size());
    if (name.empty()) return Status::FromErrno(EISDIR);
    // These would be wildcards to FindFirstFileW; Windows allows them in no
    // name.
    if (name.find_first_of(L"*?<>\"|") != std::wstring::npos) {
      return StatusFromWin32(ERROR_INVALID_NAME);
    }
    bool exists = false;
    WIN32_FIND_DATAW found;
    HANDLE search = calls_.FindFirst(native.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      calls_.FindEnd(search);
      exists = true;
      name = found.cFileName;  // the existing file's own letter case
      if (IsDirectory(found.dwFileAttributes)) return Status::FromErrno(EISDIR);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return Status::FromErrno(EACCES);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      return LastWin32Status();
    }

    // The two bulletins must be two files: the same existing file, or the
    // same name in the same directory, is refused before anything changes.
    const std::wstring dir_key = WindowsFileKey(calls_, dir);
    std::vector<std::string> keys = {"name " + WideToCp437(dir_key.empty() ? dir : dir_key) + " " +
                                     WideToCp437(CapitalName(name))};
    if (exists) {
      const std::wstring file_key = WindowsFileKey(calls_, native);
      if (!file_key.empty()) keys.push_back("file " + WideToCp437(file_key));
    }
    status = live_.CheckFree(keys);
    if (!status.ok()) return status;

    std::shared_ptr<WindowsDirectoryLock> lock = DirectoryLock(dir, dir_key);
    status = lock->LockPairOf(name, LockWait{lock_wait_ms_, notices, dos_path});
    if (!status.ok()) return status;
    lock->RemoveLeftovers(name, notices);

    std::wstring temporary;
    std::wstring temporary_path;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
      temporary = HiddenNameFor(name, HiddenKind::kTemporary);
      temporary_path = dir + temporary;
      file = calls_.Create(temporary_path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
      if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) ||
            attempt == kTemporaryNameAttempts) {
          return StatusFromWin32(error);
        }
      }
    }
    TemporaryGuard guard(calls_, file, temporary_path);
    auto created = std::make_unique<WindowsReplacement>(calls_, std::move(lock), dir, name,
                                                        temporary, file, exists);
    guard.Dismiss();
    *replacement = live_.Track(std::move(keys), dos_path, std::move(created));
    return Status::OK();
  }

 private:
  static std::wstring CapitalName(std::wstring name) {
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
    return name;
  }

  // The directory's locks, shared by every live replacement in it, so the
  // process never waits for its own lock file: known by its identity (key,
  // "" when it could not be read) or by its path without regard to case.
  std::shared_ptr<WindowsDirectoryLock> DirectoryLock(const std::wstring& dir,
                                                      const std::wstring& key) {
    const std::wstring path = CapitalName(dir);
    for (auto held = locks_.begin(); held != locks_.end();) {
      auto live = held->lock.lock();
      if (!live) {
        held = locks_.erase(held);
        continue;
      }
      if ((!key.empty() && held->key == key) || held->path == path) return live;
      ++held;
    }
    auto made = std::make_shared<WindowsDirectoryLock>(calls_, dir);
    locks_.push_back(HeldLock{key, path, made});
    return made;
  }

  struct HeldLock {
    std::wstring key;
    std::wstring path;
    std::weak_ptr<WindowsDirectoryLock> lock;
  };

  WindowsCalls& calls_;
  const int lock_wait_ms_;
  std::vector<HeldLock> locks_;
  LiveTargets live_;
};

}  // namespace

std::unique_ptr<FileSystem> NewWindowsFileSystem(const WindowsFileSystemOptions& options) {
  return std::make_unique<WindowsFileSystem>(options);
}

std::unique_ptr<FileSystem> NewWindowsFileSystem() {
  return NewWindowsFileSystem(WindowsFileSystemOptions{});
}

}  // namespace kestrel
