#include "platform/windows_directory_lock.h"

#include <cerrno>
#include <cstdint>
#include <cwctype>
#include <string>

#include "platform/windows_signals.h"

namespace kestrel {
namespace {

constexpr wchar_t kHiddenInfix[] = L".kestrel-";
constexpr size_t kSuffixLength = 8;
// The longest single wait for the lock between looks at the break.
constexpr DWORD kLockPollMs = 100;

bool IsSuffixCharacter(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z'); }

std::wstring Hex(uint64_t value) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return text;
}

// The volume serial number and file index of the directory, as a name
// part; empty when they cannot be read.
std::wstring DirectoryKey(WindowsCalls& calls, const std::wstring& dir) {
  const std::wstring name = dir.empty() ? L"." : dir;
  HANDLE handle =
      calls.Create(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return L"";
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = calls.FileInformation(handle, &info) != 0;
  calls.Close(handle);
  if (!known) return L"";
  return Hex(info.dwVolumeSerialNumber) + L"-" +
         Hex((uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
}

}  // namespace

std::wstring WindowsHiddenNameFor(const std::wstring& name) {
  static uint64_t counter = 0;
  uint64_t mix = GetTickCount64() ^ (uint64_t{GetCurrentProcessId()} << 20) ^
                 (++counter * 0x9E3779B97F4A7C15u);
  LARGE_INTEGER now;
  if (QueryPerformanceCounter(&now))
    mix ^= static_cast<uint64_t>(now.QuadPart) * 0xBF58476D1CE4E5B9u;
  static const wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  std::wstring suffix;
  for (size_t i = 0; i < kSuffixLength; ++i) {
    suffix += kDigits[mix % 36];
    mix /= 36;
  }
  return L"." + name + kHiddenInfix + suffix;
}

bool IsWindowsHiddenNameFor(const std::wstring& name, const std::wstring& entry) {
  const std::wstring prefix = L"." + name + kHiddenInfix;
  if (entry.size() != prefix.size() + kSuffixLength) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towupper(entry[i]) != std::towupper(prefix[i])) return false;
  }
  for (size_t i = prefix.size(); i < entry.size(); ++i) {
    if (!IsSuffixCharacter(static_cast<wchar_t>(std::towlower(entry[i])))) return false;
  }
  return true;
}

Status WindowsDirectoryLock::Lock(WindowsCalls& calls, const std::wstring& dir, int wait_ms,
                                  std::unique_ptr<WindowsDirectoryLock>* locked) {
  const std::wstring key = DirectoryKey(calls, dir);
  HANDLE mutex = nullptr;
  if (!key.empty()) {
    // Global, so a scheduled run and one at the console exclude each
    // other; a session that may not make global names uses its own.
    mutex = CreateMutexW(nullptr, FALSE, (L"Global\\kestrel-" + key).c_str());
    if (mutex == nullptr) mutex = CreateMutexW(nullptr, FALSE, (L"Local\\kestrel-" + key).c_str());
  }
  if (mutex != nullptr) {
    for (int waited = 0;; waited += static_cast<int>(kLockPollMs)) {
      const DWORD result = WaitForSingleObject(mutex, kLockPollMs);
      // An abandoned lock belonged to a run that was killed: it is ours now.
      if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) break;
      if (result == WAIT_TIMEOUT && waited < wait_ms && !WindowsStopRecorded()) continue;
      CloseHandle(mutex);
      if (result == WAIT_TIMEOUT && waited >= wait_ms) {
        return Status::Error("Bulletins in use by another run for " +
                             std::to_string((wait_ms + 999) / 1000) + " s");
      }
      return Status::FromErrno(EINTR);
    }
  }
  locked->reset(new WindowsDirectoryLock(calls, dir, key, mutex));
  return Status::OK();
}

WindowsDirectoryLock::~WindowsDirectoryLock() {
  if (mutex_ != nullptr) {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}

void WindowsDirectoryLock::RemoveLeftovers(const std::wstring& name) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern = dir_ + L".*";
  HANDLE search = calls_.FindFirst(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        IsWindowsHiddenNameFor(name, found.cFileName)) {
      calls_.Delete((dir_ + found.cFileName).c_str());
    }
  } while (calls_.FindNext(search, &found));
  calls_.FindEnd(search);
}

}  // namespace kestrel
