// The Windows keyboard's console control events: what a close, logoff or
// shutdown stands for, and the recording of an event as the handler does
// it (the stop flags it sets are stop_flags.h's).
#ifndef KESTREL_PLATFORM_WINDOWS_WINDOWS_SIGNALS_H_
#define KESTREL_PLATFORM_WINDOWS_WINDOWS_SIGNALS_H_

#include <cstdint>

namespace kestrel {

// The signal number a console close, logoff or shutdown stands for: SIGHUP's,
// so the run exits with 129.
inline constexpr int kWindowsHangUp = 1;

// Records a console control event as the handler does; true when the event
// is one Kestrel handles (Ctrl+C, Ctrl+Break, close, logoff, shutdown).
bool RecordConsoleControl(uint32_t event);

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_WINDOWS_WINDOWS_SIGNALS_H_
