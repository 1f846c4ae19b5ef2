#!/bin/sh
# Runs clang-tidy with the checks of .clang-tidy over the program's sources
# (not the tests), from a build directory's compile_commands.json.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-tidy}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKESTREL_TESTS=OFF >/dev/null
cd "$top"
files=$(git ls-files 'src/*.cc' | grep -v '_test\.cc$')
echo "$files" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet
echo "clang-tidy: $(echo "$files" | wc -l) files clean"
