// What the POSIX keyboard's signal handlers have recorded, for the other
// POSIX services that must not block once the run is being ended.
#ifndef KESTREL_PLATFORM_POSIX_SIGNALS_H_
#define KESTREL_PLATFORM_POSIX_SIGNALS_H_

namespace kestrel {

// True once SIGTERM or SIGHUP has arrived while a POSIX keyboard was alive.
bool TerminationRecorded();

}  // namespace kestrel

#endif  // KESTREL_PLATFORM_POSIX_SIGNALS_H_
