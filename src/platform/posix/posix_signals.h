// What the POSIX keyboard's signal handlers have recorded, for the other
// POSIX services that must not block or retry once the run is being ended.
#ifndef KESTREL_PLATFORM_POSIX_POSIX_SIGNALS_H_
#define KESTREL_PLATFORM_POSIX_POSIX_SIGNALS_H_

namespace kestrel {

// True once SIGTERM or SIGHUP has arrived while a POSIX keyboard was alive.
bool TerminationRecorded();

// True while a break (SIGINT) or a termination signal waits to be taken,
// so an interrupted call is not retried and a wait ends at once.
bool StopRecorded();

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_POSIX_SIGNALS_H_
