/*
 * Holds one open, unshared handle per bulletin pair as its lock and supplies the file operations
 * with which leftovers in the same directory are cleaned up. LockPairOf must come before
 * RemoveLeftovers, since the clean-up itself takes no lock. The handles live in locks_ until the
 * destructor closes them. Errors matter while locking, whereas the clean-up operations turn theirs
 * into harmless answers such as false, an empty name or OK. WindowsFileKey stands apart and gives
 * callers a file's identity as text.
 */
#include "platform/windows/windows_directory_lock.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/hidden_names.h"
#include "platform/lock_names.h"
#include "platform/lock_wait.h"
#include "platform/monotonic_clock.h"
#include "platform/windows/windows_names.h"
#include "platform/windows/windows_status.h"

namespace kestrel {
namespace {

// Everyone else may read, write, rename and delete a file Kestrel reads.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Files compared byte for byte in blocks of this size.
constexpr DWORD kCompareBlock = 8192;

// Both the lookup and the insertion in locks_ must go through this, or one pair spelled in two
// cases would be locked twice and the run would meet its own sharing violation.
std::wstring Capitals(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// Digits are taken from the low end and put in front: 26 gives "a", then "1a". The loop body runs
// before its test so that 0 gives "0" and not an empty text.
std::wstring Hex(uint64_t value) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return text;
}

// Reads up to size bytes, as far as the file goes.
bool ReadFully(WindowsCalls& calls, HANDLE file, char* buffer, DWORD size, DWORD* got) {
  *got = 0;
  // One read may return less than was asked, so the loop goes on until the block is full or a read
  // gives 0 bytes. After success, a short *got therefore means the end of the file, and
  // SameAsVisible can compare counts.
  while (*got < size) {
    DWORD more = 0;
    if (!calls.Read(file, buffer + *got, size - *got, &more)) return false;
    if (more == 0) break;
    *got += more;
  }
  return true;
}

// The system's clock, and the pause of the calls' table.
class WindowsWaitTime : public WaitTime {
 public:
  explicit WindowsWaitTime(WindowsCalls& calls) : calls_(calls) {}
  int64_t NowNs() override { return MonotonicNs(); }
  void Pause() override { calls_.Pause(kLockRetryMilliseconds); }

 private:
  WindowsCalls& calls_;
};

}  // namespace

std::wstring WindowsFileKey(WindowsCalls& calls, const std::wstring& path) {
  const std::wstring name = path.empty() ? L"." : path;
  // Access 0 is enough to query the identity, and a directory can be opened only with
  // FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE handle =
      calls.Create(name.c_str(), 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return L"";
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = calls.FileInformation(handle, &info) != 0;
  calls.Close(handle);
  if (!known) return L"";
  // The index halves are joined before printing: high 1 and low 2 give "100000002". As Hex does
  // not pad, the dash is what keeps volume 1, index 23 apart from volume 12, index 3.
  return Hex(info.dwVolumeSerialNumber) + L"-" +
         Hex((uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
}

WindowsDirectoryLock::~WindowsDirectoryLock() {
  for (const auto& [base, lock] : locks_) calls_.Close(lock);
}

Status WindowsDirectoryLock::LockPairOf(const std::wstring& name, const LockWait& wait) {
  const std::wstring base = LockBaseFor(name);
  if (locks_.count(Capitals(base)) != 0) return Status::OK();
  const std::wstring path = dir_ + LockFileNameFor(base);
  const Status not_ours = Status::Error(WideToCp437(path) + " is not a lock file of this user");
  HANDLE lock = INVALID_HANDLE_VALUE;
  WindowsWaitTime system_time(calls_);
  // A sharing violation comes back as kBusy with an OK status, which sets a lock held elsewhere
  // apart from failures that carry an error.
  Status status = WaitForLock(wait, system_time, [&](LockTry* found) {
    // No sharing at all: while this handle is open, every other open fails.
    lock = calls_.Create(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT);
    *found = lock != INVALID_HANDLE_VALUE ? LockTry::kTaken : LockTry::kBusy;
    if (lock != INVALID_HANDLE_VALUE) return Status::OK();
    // Read before Attributes is called, which may overwrite the last error.
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return Status::OK();
    const DWORD attributes = calls_.Attributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0
               ? not_ours
               : StatusFromWin32(error);
  });
  if (lock == INVALID_HANDLE_VALUE) return status;
  // Opening succeeds on a link because FILE_FLAG_OPEN_REPARSE_POINT opens the link itself, so
  // links are caught here, from the handle and not from the path.
  BY_HANDLE_FILE_INFORMATION info;
  if (calls_.FileType(lock) != FILE_TYPE_DISK || !calls_.FileInformation(lock, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    calls_.Close(lock);
    return not_ours;
  }
  try {
    locks_[Capitals(base)] = lock;
  } catch (...) {  // memory ran out: the lock must not outlive the run
    calls_.Close(lock);
    throw;
  }
  return Status::OK();
}

// True when both names lead to one file, as hard links do, or when the contents are equal. A file
// that cannot be opened or read counts as different.
bool WindowsDirectoryLock::SameAsVisible(const std::wstring& name, const std::wstring& entry) {
  HANDLE visible = calls_.Create((dir_ + name).c_str(), GENERIC_READ, kShareAll, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL);
  if (visible == INVALID_HANDLE_VALUE) return false;
  HANDLE hidden = calls_.Create((dir_ + entry).c_str(), GENERIC_READ, kShareAll, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL);
  if (hidden == INVALID_HANDLE_VALUE) {
    calls_.Close(visible);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION a, b;
  LARGE_INTEGER size_a, size_b;
  bool same = false;
  if (calls_.FileInformation(visible, &a) && calls_.FileInformation(hidden, &b)) {
    same = a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    // Unequal sizes settle the matter without reading any contents.
    if (!same && calls_.FileSize(visible, &size_a) && calls_.FileSize(hidden, &size_b) &&
        size_a.QuadPart == size_b.QuadPart) {
      std::vector<char> block_a(kCompareBlock), block_b(kCompareBlock);
      for (;;) {
        DWORD got_a = 0, got_b = 0;
        if (!ReadFully(calls_, visible, block_a.data(), kCompareBlock, &got_a) ||
            !ReadFully(calls_, hidden, block_b.data(), kCompareBlock, &got_b) || got_a != got_b ||
            !std::equal(block_a.begin(), block_a.begin() + got_a, block_b.begin())) {
          break;
        }
        // Reached after equal counts, so both files ended together with all earlier blocks equal.
        // Two equal files of 10000 bytes take rounds of 8192, 1808 and 0; two empty ones match in
        // the first round.
        if (got_a == 0) {
          same = true;
          break;
        }
      }
    }
  }
  calls_.Close(hidden);
  calls_.Close(visible);
  return same;
}

// A search that cannot start yields no entries and OK. FindFirst already fills in the first entry,
// hence the test at the loop's end; "." and ".." drop out as directories.
Status WindowsDirectoryLock::List(std::vector<std::wstring>* entries) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern = dir_ + L".*";
  HANDLE search = calls_.FindFirst(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return Status::OK();
  do {
    // Directories and links are no run's leftovers: left alone.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
      entries->push_back(found.cFileName);
    }
  } while (calls_.FindNext(search, &found));
  calls_.FindEnd(search);
  return Status::OK();
}

VisibleFile WindowsDirectoryLock::Visible(const std::wstring& name) {
  if (calls_.Attributes((dir_ + name).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return VisibleFile::kPresent;
  }
  // Just this one error proves the name absent; after another, such as denied access, the file may
  // still be there.
  return GetLastError() == ERROR_FILE_NOT_FOUND ? VisibleFile::kMissing : VisibleFile::kUnknown;
}

// The result is OK even when the deletion fails, in keeping with RemoveLeftovers, which discards
// the status.
Status WindowsDirectoryLock::Remove(const std::wstring& entry) {
  calls_.Delete((dir_ + entry).c_str());  // one that stays goes on the next run
  return Status::OK();
}

std::wstring WindowsDirectoryLock::KeepVisible(const std::wstring& name,
                                               const std::wstring& entry) {
  const std::wstring kept = KeptNameFor(name, [&](const std::wstring& candidate) {
    return calls_.Attributes((dir_ + candidate).c_str()) != INVALID_FILE_ATTRIBUTES;
  });
  // The name was free when looked up but may have been taken since. Flags of 0 make the move fail
  // then, so no file is overwritten and the entry keeps its hidden name.
  if (!calls_.Move((dir_ + entry).c_str(), (dir_ + kept).c_str(), 0)) return L"";
  return kept;
}

std::string WindowsDirectoryLock::Shown(const std::wstring& entry) {
  return WideToCp437(dir_ + entry);
}

}  // namespace kestrel
