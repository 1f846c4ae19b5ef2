#!/bin/sh
# Builds Kestrel and its tests with warnings as errors and runs every test.
# Usage: tools/test.sh [build-dir [extra cmake arguments...]]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
[ $# -gt 0 ] && shift
cmake -S "$top" -B "$build" -G Ninja -DKESTREL_WERROR=ON "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
