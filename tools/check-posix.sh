#!/bin/sh
# Compiles the POSIX platform layer (posix/ and the shared files both
# systems build) as a strictly POSIX program:
# _POSIX_C_SOURCE=200809L and no _GNU_SOURCE, so that a call only glibc
# offers fails here rather than on macOS or a BSD. libstdc++ needs
# _GNU_SOURCE for itself, so the check uses clang's libc++ (Debian's
# libc++-14-dev); its <condition_variable> calls glibc's
# pthread_cond_clockwait whatever the feature macros say, so that one
# declaration is given to it. A file that asks for calls outside POSIX by
# defining feature macros at its top (posix_identity.cc) is compiled without
# that declaration: its system headers, included first, would fix the
# macros before the file's own.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
shim=$(mktemp)
trap 'rm -f "$shim"' EXIT
cat >"$shim" <<'SHIM'
#include <pthread.h>
#include <time.h>
extern "C" int pthread_cond_clockwait(pthread_cond_t*, pthread_mutex_t*, clockid_t,
                                      const struct timespec*);
SHIM
files=$(git ls-files 'src/platform/posix/*.cc' ':(glob)src/platform/*.cc' |
        grep -v '_test\.cc$')
for file in $files; do
  prelude="-include $shim"
  if grep -q '^#define _GNU_SOURCE' "$file"; then prelude=; fi
  # shellcheck disable=SC2086 # $prelude is no option or two words
  clang++ -x c++ -std=c++20 -stdlib=libc++ -fsyntax-only -Wall -Wextra -Werror \
    -U_GNU_SOURCE -D_POSIX_C_SOURCE=200809L -D_FILE_OFFSET_BITS=64 \
    $prelude -Isrc "$file"
done
echo "strict POSIX: $(echo "$files" | wc -l) files of the POSIX layer compile without _GNU_SOURCE"
