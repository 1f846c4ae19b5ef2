#!/usr/bin/env bash
# Makes the two pictures of the README from a real run of the sample board:
#   docs/console.png       the console of a complete run on an 80x25 xterm
#                          (tools/render_screen.py: a pseudo-terminal, pyte, PIL);
#   docs/bulletin-ans.png  the TOPTEN.ANS that run wrote, as callers see it
#                          (ansilove; pyte and PIL when ansilove is not to be had).
# Installs python3-pyte, python3-pil, fonts-dejavu-core and ansilove when
# missing. Exits non-zero unless it made both pictures.
#   usage: tools/make-pictures.sh [OUTDIR]   (default: docs)
# KESTREL_BINARY=path uses that program instead of building one in build-pictures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
outdir=${1:-$top/docs}
python=/usr/bin/python3   # Debian's, which python3-pyte and python3-pil serve
fail() { echo "make-pictures: $*" >&2; exit 1; }

missing=()
for package in python3-pyte python3-pil fonts-dejavu-core ansilove; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq || true
    # One at a time, so that a package the archive lacks keeps none of the others out.
    for package in "${missing[@]}"; do
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >/dev/null \
        || echo "make-pictures: cannot install $package" >&2
    done
  else
    echo "make-pictures: not root, cannot install ${missing[*]}" >&2
  fi
fi
"$python" -c 'import pyte, PIL' || fail "python3-pyte and python3-pil are needed"
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf ] || fail "fonts-dejavu-core is needed"

binary=${KESTREL_BINARY:-}
if [ -z "$binary" ]; then
  echo "== building kestrel in build-pictures"
  cmake -S "$top" -B "$top/build-pictures" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKESTREL_TESTS=OFF >/dev/null
  cmake --build "$top/build-pictures" --target kestrel >/dev/null
  binary=$top/build-pictures/kestrel
fi
[ -x "$binary" ] || fail "no program at $binary"
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

scratch=$(mktemp -d /tmp/kestrel-pictures.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp -R "$top/examples/board" "$scratch/board"

echo "== console: the sample board on an 80x25 terminal"
(cd "$scratch/board" && "$python" "$top/tools/render_screen.py" console "$scratch/console.png" \
    --rows 25 --cols 80 --raw "$scratch/console.bytes" \
    --expect "Kestrel v1.5" --expect "Sorting Record" --expect "Writing" -- "$binary") \
  || fail "no picture of the console"
[ -s "$scratch/board/TOPTEN.ANS" ] || fail "the run wrote no TOPTEN.ANS"

echo "== bulletin: TOPTEN.ANS"
if command -v ansilove >/dev/null 2>&1; then
  ansilove -o "$scratch/bulletin-ans.png" "$scratch/board/TOPTEN.ANS" >"$scratch/ansilove.log" 2>&1 \
    || { cat "$scratch/ansilove.log" >&2; fail "ansilove failed"; }
else
  echo "   (ansilove is not installed: drawing it with pyte and PIL)"
  "$python" "$top/tools/render_screen.py" ansi "$scratch/bulletin-ans.png" \
    "$scratch/board/TOPTEN.ANS" || fail "no picture of the bulletin"
fi

# Both must be whole PNGs of a sensible size before either replaces the old one.
for picture in console bulletin-ans; do
  "$python" - "$scratch/$picture.png" <<'EOF' || fail "$picture.png is not a good picture"
import os, sys
from PIL import Image
path = sys.argv[1]
with Image.open(path) as image:
    image.verify()
with Image.open(path) as image:
    width, height = image.size
size = os.path.getsize(path)
print(f"   {os.path.basename(path)}: {width}x{height}, {size} bytes")
sys.exit(0 if image.format == "PNG" and width >= 400 and height >= 100 and size < 200_000 else 1)
EOF
done
mkdir -p "$outdir"
cp "$scratch/console.png" "$outdir/console.png"
cp "$scratch/bulletin-ans.png" "$outdir/bulletin-ans.png"
echo "make-pictures: wrote $outdir/console.png and $outdir/bulletin-ans.png"
