#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the program's sources
# (not the tests), from a build directory's compile_commands.json.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-tidy}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKESTREL_TESTS=OFF >/dev/null
cd "$top"
# The Windows layer is built (and checked by -Werror) only by the MinGW
# build: this compile database is the host's.
files=$(git ls-files 'src/*.cc' | grep -v -e '_test\.cc$' -e '/windows/')
# clang-tidy counts the warnings it suppressed in system headers: not news.
echo "$files" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>&1 |
  { grep -v -E '^[0-9]+ warnings? generated\.$' || true; }
echo "clang-tidy: $(echo "$files" | wc -l) files clean"
