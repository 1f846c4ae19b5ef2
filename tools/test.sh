#!/bin/sh
# Builds Kestrel and its tests with warnings as errors and runs every test.
# Usage: tools/test.sh [build-dir [extra cmake arguments...]]
# The build runs CMAKE_BUILD_PARALLEL_LEVEL jobs at once and the tests
# CTEST_PARALLEL_LEVEL when those are set, as cmake and ctest themselves
# read them; every core otherwise.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
[ $# -gt 0 ] && shift
cmake -S "$top" -B "$build" -G Ninja -DKESTREL_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
ctest --test-dir "$build" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
