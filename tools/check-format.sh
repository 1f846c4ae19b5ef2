#!/bin/sh
# Fails when a C++ file does not follow .clang-format. With --fix, rewrites them.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
files=$(git ls-files '*.cc' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i $files
else
  clang-format --dry-run -Werror $files
  echo "clang-format: $(echo "$files" | wc -l) files follow .clang-format"
fi
