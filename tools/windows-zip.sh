#!/usr/bin/env bash
# Builds kestrel.exe with MinGW-w64 and packs the Windows ZIP, without
# building or running any test (tools/windows-test.sh does those): prints
# the ZIP's path, build-win/kestrel-<version>-win64.zip by default.
# Usage: tools/windows-zip.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-win}
case $build in /*) ;; *) build="$PWD/$build" ;; esac
cmake -S "$top" -B "$build" -G Ninja -DKESTREL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/x86_64-w64-mingw32.cmake" >/dev/null
cmake --build "$build" --target windows-zip
echo "$build/$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake").zip"
