#!/usr/bin/env bash
# Cross-builds kestrel.exe and its unit tests for 64-bit Windows with
# MinGW-w64, runs the unit tests and the end-to-end tests with standard
# output a pipe under Wine, compares kestrel.exe's bulletins, screens and
# exit codes with this machine's on seeded random boards, and builds the
# Windows package (build-win/kestrel-<version>-win64.zip).
# Usage: tools/windows-test.sh HOST-KESTREL [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
host_binary=$1
build=${2:-$top/build-win}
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
(cd "$build" && cpack -G ZIP >/dev/null)
unzip -l "$build/kestrel-"*"-win64.zip"
