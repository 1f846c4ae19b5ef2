#!/usr/bin/env bash
# Compares kestrel.exe's screen on Wine's console with this machine's
# build's on a terminal, cell by cell and colour by colour: the sample
# board, 2,000 callers, an error stop, a fatal stop, a break during the run
# and one at the error stop's key wait (tests/wine_console/test_wine_console.py). Wine runs on a
# pseudo-terminal and needs no display. Builds kestrel.exe and
# console_cells.exe in the Windows build directory when they are not there.
# Usage: tools/wine-console-test.sh HOST-KESTREL [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
host_binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=$(mkdir -p "${2:-$top/build-win}" && cd "${2:-$top/build-win}" && pwd)
# The Wine set-up of tools/windows-test.sh, shared with it.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all PYTHONDONTWRITEBYTECODE=1
mkdir -p "$WINEPREFIX"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DKESTREL_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/x86_64-w64-mingw32.cmake" >/dev/null
fi
cmake --build "$build" --target kestrel console_cells >/dev/null
# One persistent Wine server for every run, started before wineboot (see
# tools/windows-test.sh) and ended when the script ends.
wineserver -k 2>/dev/null || true
wineserver -p
wineboot -i >/dev/null 2>&1 || true
trap 'wineserver -k || true' EXIT
/usr/bin/python3 "$top/tests/wine_console/test_wine_console.py" "$host_binary" \
  "$build/kestrel.exe" "$build/console_cells.exe"
