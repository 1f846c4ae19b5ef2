// What the Windows keyboard's console control handler has recorded, for the
// other Windows services that must not wait once the run is being ended.
#ifndef KESTREL_PLATFORM_WINDOWS_WINDOWS_SIGNALS_H_
#define KESTREL_PLATFORM_WINDOWS_WINDOWS_SIGNALS_H_

#include <cstdint>

namespace kestrel {

// The signal number a console close, logoff or shutdown stands for: SIGHUP's,
// so the run exits with 129.
inline constexpr int kWindowsHangUp = 1;

// True once the console was closed, the user logged off or the machine is
// shutting down while a Windows keyboard was alive.
bool WindowsTerminationRecorded();

// True while a break (Ctrl+C, Ctrl+Break) or a termination waits to be
// taken while a Windows keyboard is alive, so a wait ends at once.
bool WindowsStopRecorded();

// Records a console control event as the handler does; true when the event
// is one Kestrel handles (Ctrl+C, Ctrl+Break, close, logoff, shutdown).
bool RecordConsoleControl(uint32_t event);

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_WINDOWS_WINDOWS_SIGNALS_H_
