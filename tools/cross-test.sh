#!/usr/bin/env bash
# Cross-builds Kestrel and its tests for an ARM or 32-bit x86 target, runs
# them and the exact cross-check of the number code under qemu-user, and
# compares the target's bulletins with this machine's on seeded random
# boards.
# Usage: tools/cross-test.sh [--number-code] aarch64-linux-gnu|arm-linux-gnueabi|i686-linux-gnu HOST-KESTREL
# With --number-code only the program, the number code's and the ranking's
# tests and the exact cross-check are built and run before the comparison:
# for a target whose point is its arithmetic (i686, the host without
# 128-bit integers whose x87 the cross-check compares against), in a
# fraction of the time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
scope=everything
if [ "${1:-}" = --number-code ]; then
  scope=number-code
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 [--number-code] aarch64-linux-gnu|arm-linux-gnueabi|i686-linux-gnu HOST-KESTREL   (e.g. build/kestrel)" >&2
  exit 2
fi
triple=$1
# Relative to the caller's folder: the comparison runs in scratch folders.
case $2 in /*) host_binary=$2 ;; *) host_binary="$PWD/$2" ;; esac
if [ ! -x "$host_binary" ]; then
  echo "$0: $host_binary is not a program: build this machine's Kestrel first (tools/test.sh)" >&2
  exit 2
fi
build="$top/build-cross-$triple"
cmake -S "$top" -B "$build" -G Ninja -DKESTREL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$triple.cmake" >/dev/null
# The toolchain's emulator, a command and its arguments ("qemu-arm -cpu arm1176").
read -r -a emulator <<<"$(sed -n 's/^set(CMAKE_CROSSCOMPILING_EMULATOR \(.*\))$/\1/p' \
  "$top/cmake/toolchains/$triple.cmake")"
[ ${#emulator[@]} -gt 0 ] || { echo "$0: no emulator in the $triple toolchain file" >&2; exit 2; }
if [ "$scope" = number-code ]; then
  cmake --build "$build" --target kestrel common_tests ranking_tests exact_cross_check
  "${emulator[@]}" "$build/common_tests" --gtest_brief=1
  "${emulator[@]}" "$build/ranking_tests" --gtest_brief=1
else
  cmake --build "$build"
  # The pseudo-terminal, signal and load proofs time the program closely;
  # they run natively, not under the emulator.
  excluded='e2e\.test_(terminal|load|faults)'
  # qemu-i386 breaks the joining of a thread that sent the process a signal
  # (EDEADLK): the keyboard's proofs of signals sent from a thread run in the
  # build for this machine only.
  if [ "$triple" = i686-linux-gnu ]; then
    excluded="$excluded|PosixKeyboardTest\.(BreakDuringTheKeyWaitCountsAsTheKey|TerminationSignalCutsWaitsShort)"
  fi
  KESTREL_RANDOM_BOARDS=25 ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -E "$excluded"
fi
"${emulator[@]}" "$build/exact_cross_check" 300000
python3 "$top/tools/compare_architectures.py" "$host_binary" "${emulator[*]}" "$build/kestrel" 40
