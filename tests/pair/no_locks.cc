// no_locks: runs a program as on a file system that has no locks at all,
// for the tests of the lock's fallback. A seccomp filter makes flock(2)
// and every record-lock command of fcntl(2) fail with ENOLCK, as NFS
// without its lock service does; every other call goes through. Linux only.
//
// Usage: no_locks PROGRAM [ARGUMENTS...]
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned kArch = AUDIT_ARCH_I386;
#elif defined(__arm__)
constexpr unsigned kArch = AUDIT_ARCH_ARM;
#else
#error "no_locks knows no audit architecture for this machine"
#endif

// The fcntl commands that take, test or drop record locks.
constexpr unsigned kLockCommands[] = {
    F_GETLK,     F_SETLK,     F_SETLKW,
#ifdef F_OFD_SETLK
    F_OFD_GETLK, F_OFD_SETLK, F_OFD_SETLKW,
#endif
};

sock_filter Statement(unsigned short code, unsigned k) { return BPF_STMT(code, k); }
sock_filter Jump(unsigned short code, unsigned k, unsigned char yes, unsigned char no) {
  return BPF_JUMP(code, k, yes, no);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: no_locks PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const unsigned deny = SECCOMP_RET_ERRNO | (ENOLCK & SECCOMP_RET_DATA);
  std::vector<sock_filter> filter = {
      Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      Jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_flock, 0, 1),
      Statement(BPF_RET | BPF_K, deny),
  };
  std::vector<unsigned> fcntls = {SYS_fcntl};
#ifdef SYS_fcntl64
  fcntls.push_back(SYS_fcntl64);
#endif
  for (unsigned number : fcntls) {
    // Not this call: on to the next test. Else the command decides.
    filter.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    const size_t commands = sizeof kLockCommands / sizeof kLockCommands[0];
    filter.push_back(
        Jump(BPF_JMP | BPF_JEQ | BPF_K, number, 0, static_cast<unsigned char>(commands + 3)));
    filter.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])));
    for (size_t i = 0; i < commands; ++i) {
      filter.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, kLockCommands[i],
                            static_cast<unsigned char>(commands - i), 0));
    }
    filter.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(Statement(BPF_RET | BPF_K, deny));
  }
  filter.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("no_locks: seccomp");
    return 2;
  }
  execv(argv[1], argv + 1);
  std::perror("no_locks: exec");
  return 2;
}
