// The stop flags: what the keyboard's handlers (POSIX signals, the Windows
// console control handler) have recorded, for the other platform services
// that must not block, wait or retry once the run is being ended. Each OS's
// keyboard defines them; they are safe to call from any thread.
#ifndef KESTREL_PLATFORM_STOP_FLAGS_H_
#define KESTREL_PLATFORM_STOP_FLAGS_H_

namespace kestrel {

// True once a termination (SIGTERM or SIGHUP; a console close, logoff or
// shutdown) has arrived while a keyboard was alive.
bool TerminationRecorded();

// True while a break (SIGINT, Ctrl+C, Ctrl+Break) or a termination waits
// to be taken, so an interrupted call is not retried and a wait ends at
// once.
bool StopRecorded();

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_STOP_FLAGS_H_
