// FaultyWindowsCalls: a WindowsCalls table for tests that makes the real
// calls, numbers every call from 1, and fails the calls chosen with the
// Win32 error chosen (see FaultyCalls), so a test can fail each call of a
// bulletin's replacement in turn. It also notes every close of a handle it
// did not see created (or saw closed already), which would be a double
// close. Pause only counts: a test never sleeps. A call of kind "X" is
// overridden as
//   return !Fails("X") && WindowsCalls::X(...);
#ifndef KESTREL_TESTING_WINDOWS_FAULTY_WINDOWS_CALLS_H_
#define KESTREL_TESTING_WINDOWS_FAULTY_WINDOWS_CALLS_H_

#include <windows.h>

#include <optional>

#include "platform/windows/windows_calls.h"
#include "testing/faulty_calls.h"

namespace kestrel {

class FaultyWindowsCalls : public FaultyCalls<WindowsCalls, DWORD, HANDLE> {
 public:
  // How many pauses were asked for.
  int pauses() const { return pauses_; }

  HANDLE Create(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) override {
    if (Fails("Create")) return INVALID_HANDLE_VALUE;
    HANDLE file = WindowsCalls::Create(name, access, share, disposition, flags);
    if (file != INVALID_HANDLE_VALUE) NoteOpened(file);
    return file;
  }
  BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* read) override {
    return !Fails("Read") && WindowsCalls::Read(file, buffer, size, read);
  }
  BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override {
    if (!Fails("Write")) return WindowsCalls::Write(file, bytes, size, written);
    if (last_error_ != 0) return FALSE;
    *written = 0;  // error 0: the write makes no progress
    return TRUE;
  }
  BOOL Flush(HANDLE file) override { return !Fails("Flush") && WindowsCalls::Flush(file); }
  BOOL Close(HANDLE handle) override {
    NoteClosed(handle);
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
  // Numbers the call; true when it is to fail, with the thread's last error
  // set as the system would.
  bool Fails(const char* kind) {
    const std::optional<DWORD> error = NextFailure(kind);
    if (!error) return false;
    last_error_ = *error;
    SetLastError(*error);
    return true;
  }

  DWORD last_error_ = 0;
  int pauses_ = 0;
};

}  // namespace kestrel

#endif  // KESTREL_TESTING_WINDOWS_FAULTY_WINDOWS_CALLS_H_
