#!/bin/sh
# Builds Kestrel, runs it on a copy of the sample board in build/sample-board
# (so the repository stays clean) and prints the .BBS bulletin it wrote.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" --target kestrel
rm -rf "$top/build/sample-board"
cp -R "$top/examples/board" "$top/build/sample-board"
cd "$top/build/sample-board"
status=0
"$top/build/kestrel" || status=$?
echo "--- kestrel exited with $status; TOPTEN.BBS follows ---"
if [ -f TOPTEN.BBS ]; then iconv -f CP437 -t UTF-8 TOPTEN.BBS | tr -d '\r'; fi
exit "$status"
