// The members of PosixCalls that change or tell the process's identity.
// initgroups, setgroups, setresuid and setresgid are outside POSIX: each
// system declares them only when asked. The normal build has asked already
// (the compilers define _GNU_SOURCE for C++ on glibc); a strictly POSIX
// build asks here, before the first system header, so that the rest of the
// table stays checked against POSIX alone.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // glibc and musl
#endif
#if defined(__APPLE__) && !defined(_DARWIN_C_SOURCE)
#define _DARWIN_C_SOURCE 1
#endif
#if defined(__NetBSD__) && !defined(_NETBSD_SOURCE)
#define _NETBSD_SOURCE 1
#endif
#if defined(__OpenBSD__) && !defined(_BSD_SOURCE)
#define _BSD_SOURCE 1
#endif
#if (defined(__FreeBSD__) || defined(__DragonFly__)) && !defined(__BSD_VISIBLE)
#define __BSD_VISIBLE 1
#endif

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_calls.h"

// setresuid and setresgid set the real, effective and saved IDs in one
// call; where they are missing, setreuid and setregid set the real and
// effective ones, which sets the saved one too.
#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__DragonFly__)
#define KESTREL_HAVE_SETRESUID 1
#endif

namespace kestrel {

int PosixCalls::FindPasswdEntry(uid_t user, struct passwd* entry, char* buffer, size_t size,
                                struct passwd** found) {
  return getpwuid_r(user, entry, buffer, size, found);
}
int PosixCalls::InitGroups(const char* user, gid_t group) { return initgroups(user, group); }
int PosixCalls::SetOnlyGroup(gid_t group) { return setgroups(1, &group); }

#ifdef KESTREL_HAVE_SETRESUID
int PosixCalls::SetGroupIds(gid_t real, gid_t effective, gid_t saved) {
  return setresgid(real, effective, saved);
}
int PosixCalls::SetUserIds(uid_t real, uid_t effective, uid_t saved) {
  return setresuid(real, effective, saved);
}
int PosixCalls::GetUserIds(uid_t* real, uid_t* effective, uid_t* saved) {
  return getresuid(real, effective, saved);
}
int PosixCalls::GetGroupIds(gid_t* real, gid_t* effective, gid_t* saved) {
  return getresgid(real, effective, saved);
}
#else
int PosixCalls::SetGroupIds(gid_t real, gid_t effective, gid_t) {
  return setregid(real, effective);
}
int PosixCalls::SetUserIds(uid_t real, uid_t effective, uid_t) { return setreuid(real, effective); }
// No call tells the saved IDs here.
int PosixCalls::GetUserIds(uid_t*, uid_t*, uid_t*) {
  errno = ENOSYS;
  return -1;
}
int PosixCalls::GetGroupIds(gid_t*, gid_t*, gid_t*) {
  errno = ENOSYS;
  return -1;
}
#endif

uid_t PosixCalls::RealUserId() { return getuid(); }
gid_t PosixCalls::RealGroupId() { return getgid(); }
gid_t PosixCalls::EffectiveGroupId() { return getegid(); }
int PosixCalls::SetUserId(uid_t user) { return setuid(user); }
int PosixCalls::SetEffectiveUserId(uid_t user) { return seteuid(user); }

}  // namespace kestrel
