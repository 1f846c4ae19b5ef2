// WindowsCalls: the Win32 calls the Windows file system and terminal make,
// behind one table, so that a test can fail any one of them with the error
// it chooses, or stand in for the console. The real table passes each call
// to the system unchanged; every member returns what the Win32 function
// returns and sets the thread's last error (GetLastError) as it does. The
// terminal's calls may come from a thread of its own.
#ifndef KESTREL_PLATFORM_WINDOWS_WINDOWS_CALLS_H_
#define KESTREL_PLATFORM_WINDOWS_WINDOWS_CALLS_H_

#include <windows.h>

namespace kestrel {

class WindowsCalls {
 public:
  virtual ~WindowsCalls() = default;
  // CreateFileW, with no security attributes and no template file.
  virtual HANDLE Create(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags);
  // ReadFile, synchronous.
  virtual BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* read);
  // WriteFile, synchronous.
  virtual BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written);
  // FlushFileBuffers.
  virtual BOOL Flush(HANDLE file);
  // CloseHandle.
  virtual BOOL Close(HANDLE handle);
  // GetFileType.
  virtual DWORD FileType(HANDLE file);
  // GetFileSizeEx.
  virtual BOOL FileSize(HANDLE file, LARGE_INTEGER* size);
  // GetFileInformationByHandle.
  virtual BOOL FileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
  // GetFileAttributesW.
  virtual DWORD Attributes(const wchar_t* name);
  // FindFirstFileW.
  virtual HANDLE FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* found);
  // FindNextFileW.
  virtual BOOL FindNext(HANDLE search, WIN32_FIND_DATAW* found);
  // FindClose.
  virtual BOOL FindEnd(HANDLE search);
  // MoveFileExW.
  virtual BOOL Move(const wchar_t* from, const wchar_t* to, DWORD flags);
  // CreateHardLinkW, with no security attributes.
  virtual BOOL HardLink(const wchar_t* link, const wchar_t* existing);
  // CopyFileW.
  virtual BOOL Copy(const wchar_t* from, const wchar_t* to, BOOL fail_if_exists);
  // DeleteFileW.
  virtual BOOL Delete(const wchar_t* name);
  // Sleep: the pause between two tries of a file the board holds open.
  virtual void Pause(DWORD milliseconds);

  // GetConsoleMode: whether a handle is a console.
  virtual BOOL ConsoleMode(HANDLE console, DWORD* mode);
  // GetConsoleScreenBufferInfo.
  virtual BOOL ConsoleScreen(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info);
  // WriteConsoleOutputW.
  virtual BOOL WriteConsoleCells(HANDLE console, const CHAR_INFO* cells, COORD size, COORD from,
                                 SMALL_RECT* region);
  // SetConsoleCursorPosition.
  virtual BOOL PlaceConsoleCursor(HANDLE console, COORD position);
  // SetConsoleTextAttribute.
  virtual BOOL SetConsoleAttribute(HANDLE console, WORD attribute);
  // CreateThread with no security attributes, the default stack size and
  // no flags; the thread's id is not kept.
  virtual HANDLE StartThread(LPTHREAD_START_ROUTINE routine, void* argument);
  // WaitForSingleObject.
  virtual DWORD WaitFor(HANDLE object, DWORD milliseconds);
};

// The table that makes the real calls.
WindowsCalls& RealWindowsCalls();

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_WINDOWS_WINDOWS_CALLS_H_
