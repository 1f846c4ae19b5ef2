#!/usr/bin/env bash
# Cross-builds kestrel.exe and its unit tests for 64-bit Windows with
# MinGW-w64, runs the unit tests and the end-to-end tests with standard
# output a pipe under Wine, compares kestrel.exe's bulletins, screens and
# exit codes with this machine's on seeded random boards, builds the
# Windows package (build-win/kestrel-<version>-win64.zip), unpacks it to
# C:\Kestrel under Wine and runs the sample board there with the Task
# Scheduler task's own command line (tools/windows_task_test.py).
# Usage: tools/windows-test.sh HOST-KESTREL [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 HOST-KESTREL [build-dir]   (HOST-KESTREL: this machine's build, e.g. build/kestrel)" >&2
  exit 2
fi
# Relative paths are the caller's: the steps below run elsewhere.
absolute() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$PWD/$1" ;; esac; }
host_binary=$(absolute "$1")
build=$(absolute "${2:-$top/build-win}")
if [ ! -x "$host_binary" ]; then
  echo "$0: $host_binary is not a program: build this machine's Kestrel first (tools/test.sh)" >&2
  exit 2
fi
# A private Wine set-up under the build directory, quiet.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
cmake -S "$top" -B "$build" -G Ninja -DKESTREL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/x86_64-w64-mingw32.cmake" >/dev/null
cmake --build "$build"
# One persistent Wine server for every run below, ended when the script
# ends. It is started before wineboot: a server that wineboot starts exits
# a few seconds after its last client, and a run starting just then loses
# its connection to it.
wineserver -k 2>/dev/null || true
wineserver -p
wineboot -i >/dev/null 2>&1 || true
trap 'wineserver -k || true' EXIT
# The pseudo-terminal, signal and load proofs are POSIX's; they skip
# themselves for an .exe.
KESTREL_RANDOM_BOARDS=25 ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
python3 "$top/tools/compare_architectures.py" "$host_binary" wine "$build/kestrel.exe" 40
cmake --build "$build" --target windows-zip
zip="$build/$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake").zip"
unzip -l "$zip"
python3 "$top/tools/windows_task_test.py" "$zip" "$host_binary"
