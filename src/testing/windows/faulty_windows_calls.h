// FaultyWindowsCalls: a WindowsCalls table for tests that makes the real
// calls, numbers every call from 1, and fails the calls chosen with the
// Win32 error chosen, so a test can fail each call of a bulletin's
// replacement in turn. Pause only counts: a test never sleeps.
#ifndef KESTREL_TESTING_WINDOWS_FAULTY_WINDOWS_CALLS_H_
#define KESTREL_TESTING_WINDOWS_FAULTY_WINDOWS_CALLS_H_

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/windows/windows_calls.h"

namespace kestrel {

class FaultyWindowsCalls : public WindowsCalls {
 public:
  // Makes the nth call (counting all kinds together from 1) fail with the
  // error, without reaching the system.
  void FailCall(int nth, DWORD error) { failures_[nth] = error; }
  // Makes every call of the named kind ("Move", "HardLink", ...) fail with
  // the error; for Write, error 0 makes it write nothing instead.
  void FailEvery(const std::string& kind, DWORD error) { always_[kind] = error; }
  // Makes the next count calls of the kind fail with the error.
  void FailNext(const std::string& kind, int count, DWORD error) { next_[kind] = {count, error}; }
  // The kinds of the calls made so far, in order.
  const std::vector<std::string>& calls() const { return calls_; }
  // How many pauses were asked for.
  int pauses() const { return pauses_; }

  HANDLE Create(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) override {
    if (Fails("Create")) return INVALID_HANDLE_VALUE;
    return WindowsCalls::Create(name, access, share, disposition, flags);
  }
  BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* read) override {
    return !Fails("Read") && WindowsCalls::Read(file, buffer, size, read);
  }
  BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override {
    auto always = always_.find("Write");
    if (always != always_.end() && always->second == 0) {
      calls_.push_back("Write");
      *written = 0;
      return TRUE;
    }
    return !Fails("Write") && WindowsCalls::Write(file, bytes, size, written);
  }
  BOOL Flush(HANDLE file) override { return !Fails("Flush") && WindowsCalls::Flush(file); }
  BOOL Close(HANDLE handle) override {
    // The handle is released even when the close reports a failure.
    const bool failed = Fails("Close");
    const BOOL closed = WindowsCalls::Close(handle);
    if (failed) SetLastError(last_error_);
    return !failed && closed;
  }
  DWORD FileType(HANDLE file) override {
    return Fails("FileType") ? FILE_TYPE_UNKNOWN : WindowsCalls::FileType(file);
  }
  BOOL FileSize(HANDLE file, LARGE_INTEGER* size) override {
    return !Fails("FileSize") && WindowsCalls::FileSize(file, size);
  }
  BOOL FileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) override {
    return !Fails("FileInformation") && WindowsCalls::FileInformation(file, info);
  }
  DWORD Attributes(const wchar_t* name) override {
    return Fails("Attributes") ? INVALID_FILE_ATTRIBUTES : WindowsCalls::Attributes(name);
  }
  HANDLE FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* found) override {
    if (Fails("FindFirst")) return INVALID_HANDLE_VALUE;
    return WindowsCalls::FindFirst(pattern, found);
  }
  BOOL FindNext(HANDLE search, WIN32_FIND_DATAW* found) override {
    return !Fails("FindNext") && WindowsCalls::FindNext(search, found);
  }
  BOOL Move(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    return !Fails("Move") && WindowsCalls::Move(from, to, flags);
  }
  BOOL HardLink(const wchar_t* link, const wchar_t* existing) override {
    return !Fails("HardLink") && WindowsCalls::HardLink(link, existing);
  }
  BOOL Copy(const wchar_t* from, const wchar_t* to, BOOL fail_if_exists) override {
    return !Fails("Copy") && WindowsCalls::Copy(from, to, fail_if_exists);
  }
  BOOL Delete(const wchar_t* name) override {
    return !Fails("Delete") && WindowsCalls::Delete(name);
  }
  void Pause(DWORD) override { ++pauses_; }

 private:
  struct Next {
    int count;
    DWORD error;
  };

  // Numbers the call and tells whether it is to fail; a failing call sets
  // the thread's last error as the system would.
  bool Fails(const char* kind) {
    calls_.push_back(kind);
    DWORD error = 0;
    if (auto it = failures_.find(static_cast<int>(calls_.size())); it != failures_.end()) {
      error = it->second;
    } else if (auto always = always_.find(kind); always != always_.end()) {
      error = always->second;
    } else if (auto next = next_.find(kind); next != next_.end() && next->second.count > 0) {
      --next->second.count;
      error = next->second.error;
    }
    if (error == 0) return false;
    last_error_ = error;
    SetLastError(error);
    return true;
  }

  std::map<int, DWORD> failures_;
  std::map<std::string, DWORD> always_;
  std::map<std::string, Next> next_;
  std::vector<std::string> calls_;
  DWORD last_error_ = 0;
  int pauses_ = 0;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_WINDOWS_FAULTY_WINDOWS_CALLS_H_
