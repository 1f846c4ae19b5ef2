/*
 * Turns calls made on a WindowsCalls object into direct Win32 calls, filling in the arguments that
 * callers may not choose. No body does anything after the system call returns, which keeps the
 * last error intact for a caller that reads it next. The class holds no data, so one shared
 * object, handed out by RealWindowsCalls, serves callers on different threads.
 */
#include "platform/windows/windows_calls.h"

namespace kestrel {

// The null security attributes also keep child processes from inheriting the handle. Failure is
// INVALID_HANDLE_VALUE, not null.
HANDLE WindowsCalls::Create(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                            DWORD flags) {
  return ::CreateFileW(name, access, share, nullptr, disposition, flags, nullptr);
}
// At the end of a file this succeeds with *read set to 0, which callers' loops take as their stop.
BOOL WindowsCalls::Read(HANDLE file, void* buffer, DWORD size, DWORD* read) {
  return ::ReadFile(file, buffer, size, read, nullptr);
}
BOOL WindowsCalls::Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) {
  return ::WriteFile(file, bytes, size, written, nullptr);
}
BOOL WindowsCalls::Flush(HANDLE file) { return ::FlushFileBuffers(file); }
BOOL WindowsCalls::Close(HANDLE handle) { return ::CloseHandle(handle); }
DWORD WindowsCalls::FileType(HANDLE file) { return ::GetFileType(file); }
BOOL WindowsCalls::FileSize(HANDLE file, LARGE_INTEGER* size) {
  return ::GetFileSizeEx(file, size);
}
BOOL WindowsCalls::FileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  return ::GetFileInformationByHandle(file, info);
}
DWORD WindowsCalls::Attributes(const wchar_t* name) { return ::GetFileAttributesW(name); }
HANDLE WindowsCalls::FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* found) {
  return ::FindFirstFileW(pattern, found);
}
BOOL WindowsCalls::FindNext(HANDLE search, WIN32_FIND_DATAW* found) {
  return ::FindNextFileW(search, found);
}
// A handle from FindFirst must be ended here, since CloseHandle does not take search handles.
BOOL WindowsCalls::FindEnd(HANDLE search) { return ::FindClose(search); }
// With flags 0 an existing target makes the move fail instead of being replaced.
BOOL WindowsCalls::Move(const wchar_t* from, const wchar_t* to, DWORD flags) {
  return ::MoveFileExW(from, to, flags);
}
BOOL WindowsCalls::HardLink(const wchar_t* link, const wchar_t* existing) {
  return ::CreateHardLinkW(link, existing, nullptr);
}
BOOL WindowsCalls::Copy(const wchar_t* from, const wchar_t* to, BOOL fail_if_exists) {
  return ::CopyFileW(from, to, fail_if_exists);
}
BOOL WindowsCalls::Delete(const wchar_t* name) { return ::DeleteFileW(name); }
void WindowsCalls::Pause(DWORD milliseconds) { ::Sleep(milliseconds); }
BOOL WindowsCalls::ConsoleMode(HANDLE console, DWORD* mode) {
  return ::GetConsoleMode(console, mode);
}
BOOL WindowsCalls::ConsoleScreen(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info) {
  return ::GetConsoleScreenBufferInfo(console, info);
}
// region is read and written: the wanted rectangle goes in, the one actually used comes out.
BOOL WindowsCalls::WriteConsoleCells(HANDLE console, const CHAR_INFO* cells, COORD size, COORD from,
                                     SMALL_RECT* region) {
  return ::WriteConsoleOutputW(console, cells, size, from, region);
}
BOOL WindowsCalls::PlaceConsoleCursor(HANDLE console, COORD position) {
  return ::SetConsoleCursorPosition(console, position);
}
BOOL WindowsCalls::SetConsoleAttribute(HANDLE console, WORD attribute) {
  return ::SetConsoleTextAttribute(console, attribute);
}
// Failure here is a null handle, unlike Create's INVALID_HANDLE_VALUE.
HANDLE WindowsCalls::StartThread(LPTHREAD_START_ROUTINE routine, void* argument) {
  return ::CreateThread(nullptr, 0, routine, argument, 0, nullptr);
}
DWORD WindowsCalls::WaitFor(HANDLE object, DWORD milliseconds) {
  return ::WaitForSingleObject(object, milliseconds);
}

// The table is built at the first call, which the language makes safe even when threads race to
// it.
WindowsCalls& RealWindowsCalls() {
  static WindowsCalls calls;
  return calls;
}

}  // namespace kestrel
