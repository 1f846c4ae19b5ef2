#!/usr/bin/env bash
# Builds the Debian package with cpack in a fresh build-pkg-<arch>, with
# the hardening flags of dpkg-buildflags, and checks it: its fields and
# files, the copyright file against LICENSE, the compressed changelog and
# manual page, lintian (no error, no warning) and hardening-check. Then
# installs it with apt-get as the README does, checks that it put the
# examples where the README's set-up commands copy them from, runs the
# installed /usr/bin/kestrel on a copy of the sample board (directly and
# through the installed crontab line) and the end-to-end tests on it,
# checks the manual page and the installed systemd units (systemd-analyze
# verify, and the service's exposure rating: 2.0 at most), removes the
# package and checks that its files are gone. Exits non-zero on any
# failure.
#   usage: tools/test-deb.sh        (as root; installs what it needs if missing)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

checker=test-deb
. "$top/tools/check-counts.sh"

[ "$(id -u)" -eq 0 ] || die "must run as root (it installs and removes the package)"

installed_status() { dpkg-query -W -f='${Status}' kestrel 2>/dev/null || true; }
case "$(installed_status)" in
  *" installed") die "kestrel is already installed; remove it first (dpkg -r kestrel)" ;;
esac
if [ -e /usr/bin/kestrel ]; then
  die "/usr/bin/kestrel exists outside the package; remove it first"
fi

# What building the package needs; man-db only to check the manual page.
needed=(cmake ninja-build g++ dpkg-dev)
# What checks it: lintian, and hardening-check from devscripts, both
# without their recommendations (large, and not needed here).
checkers=(lintian devscripts python3)
missing=()
for package in "${needed[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
missing_checkers=()
for package in "${checkers[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing_checkers+=("$package")
done
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_checkers[@]} -gt 0 ]; then
  echo "== installing ${missing[*]} ${missing_checkers[*]}"
  apt-get update -qq || die "apt-get update failed"
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" \
      || die "cannot install ${missing[*]}"
  fi
  if [ ${#missing_checkers[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing_checkers[@]}" || die "cannot install ${missing_checkers[*]}"
  fi
fi

scratch=$(mktemp -d /tmp/kestrel-deb.XXXXXX)
we_installed=0
cleanup() {
  if [ "$we_installed" -eq 1 ] && [ -n "$(installed_status)" ]; then
    dpkg -r kestrel >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# A fresh build in the tree's build-pkg-<arch>, where tools/test-cross-deb.sh
# builds this machine's package the same way: run after this script, it
# finds the program built and does not build it again.
build=$top/build-pkg-$(dpkg --print-architecture)
rm -rf "$build"
echo "== building the package in $build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKESTREL_TESTS=OFF -DKESTREL_HARDENING=ON >"$scratch/cmake.log" 2>&1 \
  || { cat "$scratch/cmake.log"; die "cmake failed"; }
cmake --build "$build" --target kestrel >"$scratch/build.log" 2>&1 \
  || { tail -n 40 "$scratch/build.log"; die "build failed"; }
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; die "cpack failed"; }
deb=$(ls "$build"/kestrel_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$scratch/cpack.log"; die "cpack made no kestrel_*.deb"; }
echo "   $(basename "$deb"), $(stat -c %s "$deb") bytes"

field() { dpkg-deb -f "$deb" "$1"; }
check "package name is kestrel" test "$(field Package)" = kestrel
check "version is 1.5" test "$(field Version)" = 1.5
check "section is utils" test "$(field Section)" = utils
check "maintainer" test "$(field Maintainer)" = "Kestrel developers <kestrel@example.org>"
check "architecture is this machine's" test "$(field Architecture)" = "$(dpkg --print-architecture)"
# libstdc++ and libgcc are linked into the program: the C library is the
# only package it needs.
check "depends on libc6, versioned ($(field Depends))" \
  grep -Eq '(^|, )libc6 \(>= [0-9][^)]*\)(,|$)' <<<"$(field Depends)"
check "depends on neither libstdc++6 nor libgcc-s1 ($(field Depends))" \
  bash -c '! grep -Eq "libstdc\+\+|libgcc" <<<"$1"' _ "$(field Depends)"
check "description has a summary and an extended part" \
  bash -c '[ "$(printf "%s\n" "$1" | wc -l)" -gt 2 ]' _ "$(field Description)"
contents=$(dpkg-deb -c "$deb")
check "package holds /usr/bin/kestrel" grep -q ' \./usr/bin/kestrel$' <<<"$contents"
check "package holds the manual page, compressed" \
  grep -q ' \./usr/share/man/man1/kestrel\.1\.gz$' <<<"$contents"
check "package holds the copyright file" \
  grep -q ' \./usr/share/doc/kestrel/copyright$' <<<"$contents"
check "package holds the changelog, compressed" \
  grep -q ' \./usr/share/doc/kestrel/changelog\.gz$' <<<"$contents"
# The nightly event's examples, where the README's set-up commands copy
# them from.
examples=(systemd/kestrel.service systemd/kestrel.timer cron/kestrel.crontab)
for example in "${examples[@]}"; do
  check "package holds /usr/share/doc/kestrel/examples/${example#*/}" \
    grep -q " \./usr/share/doc/kestrel/examples/${example#*/}\$" <<<"$contents"
done

echo "== the package's documents"
unpacked=$scratch/unpacked
dpkg-deb -x "$deb" "$unpacked" || die "cannot unpack $deb"
doc=$unpacked/usr/share/doc/kestrel
# gzip -9n: the header's flags byte names no file, its time stamp is 0 and
# its extra-flags byte says "best compression".
gzip_9n() {
  [ "$(od -An -tx1 -j3 -N6 "$1" | tr -d ' \n')" = 000000000002 ] && gzip -t "$1"
}
check "manual page is compressed with gzip -9n" gzip_9n "$unpacked/usr/share/man/man1/kestrel.1.gz"
check "manual page is docs/kestrel.1" \
  bash -c 'zcat "$1" | cmp -s - "$2"' _ "$unpacked/usr/share/man/man1/kestrel.1.gz" "$top/docs/kestrel.1"
check "changelog is compressed with gzip -9n" gzip_9n "$doc/changelog.gz"
zcat "$doc/changelog.gz" >"$scratch/changelog" 2>/dev/null
check "changelog's latest entry is version $(field Version)" \
  test "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>/dev/null)" = "$(field Version)"
check "changelog's latest entry is the maintainer's" \
  test "$(dpkg-parsechangelog -l "$scratch/changelog" -S Maintainer 2>/dev/null)" = "$(field Maintainer)"
check "copyright file is machine-readable (DEP-5)" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
check "copyright file gives every file to the Kestrel authors, 2026" \
  bash -c 'grep -qx "Files: \*" "$1" && grep -qx "Copyright: 2026 the Kestrel authors" "$1"' _ "$doc/copyright"
check "LICENSE names the same holder and year" \
  grep -qx 'Copyright (c) 2026 the Kestrel authors' "$top/LICENSE"
# The licence in the copyright file is, word for word, LICENSE's text from
# its permission notice on (" ." lines are the empty ones there).
same_licence() {
  python3 - "$1" "$2" <<'PYTHON'
import re, sys
copyright, licence = (open(name, encoding="utf-8").read() for name in sys.argv[1:])
body = re.search(r"^License: Expat\n((?: .*(?:\n|$))+)", copyright, re.M)
start = licence.find("Permission is hereby granted")
if not body or start < 0:
    sys.exit(1)
text = [word for word in body.group(1).split() if word != "."]
sys.exit(0 if text == licence[start:].split() else 1)
PYTHON
}
check "copyright file's licence text is LICENSE's" same_licence "$doc/copyright" "$top/LICENSE"

echo "== lintian"
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1
status=$?
grep -v '^running with root privileges' "$scratch/lintian.log" | sed 's/^/   lintian: /'
check "lintian reports no error and no warning" test "$status" -eq 0

echo "== hardening"
check "hardened with the flags of dpkg-buildflags" \
  "$top/tools/check-hardening.sh" "$build" "$unpacked/usr/bin/kestrel"
loader=$(readelf -l "$unpacked/usr/bin/kestrel" | sed -n 's/.*program interpreter: \(.*\)\]/\1/p')
check "the program needs no shared library but the C library and its loader" \
  test "$(readelf -d "$unpacked/usr/bin/kestrel" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
    grep -vx "$(basename "${loader:-none}")")" = libc.so.6

echo "== apt-get install ./$(basename "$deb"), as the README installs it"
(cd "$(dirname "$deb")" && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$(basename "$deb")") \
  >"$scratch/apt-install.log" 2>&1 || { cat "$scratch/apt-install.log"; die "apt-get install failed"; }
we_installed=1
check "dpkg reports kestrel installed" test "$(installed_status)" = "install ok installed"
check "/usr/bin/kestrel is executable" test -x /usr/bin/kestrel
listed=$(dpkg -L kestrel)
installed_examples=/usr/share/doc/kestrel/examples
for example in "${examples[@]}"; do
  check "dpkg -L kestrel lists $installed_examples/${example#*/}" \
    grep -qx "$installed_examples/${example#*/}" <<<"$listed"
  check "$installed_examples/${example#*/} is examples/$example" \
    cmp -s "$installed_examples/${example#*/}" "$top/examples/$example"
done

echo "== the installed program on a copy of the sample board"
board=$scratch/board
cp -R "$top/examples/board" "$board"
status=0
(cd "$board" && timeout -s KILL 120 /usr/bin/kestrel </dev/null >"$scratch/run.log" 2>&1) || status=$?
check "kestrel exits with 0 (it gave $status)" test "$status" -eq 0
check "TOPTEN.BBS written" test -s "$board/TOPTEN.BBS"
check "TOPTEN.ANS written" test -s "$board/TOPTEN.ANS"
check "TOPTEN.BBS opens with @MOREOFF@" \
  bash -c '[ "$(head -c 11 "$1" | od -An -c | tr -d " ")" = "@MOREOFF@\r\n" ]' _ "$board/TOPTEN.BBS"
check "TOPTEN.ANS holds colour sequences" grep -q $'\e\\[' "$board/TOPTEN.ANS"
check "the log holds the banner" grep -q '^Kestrel v1\.5' "$scratch/run.log"
check "the log holds the final writing line" grep -q '^Writing ' "$scratch/run.log"
check "the log holds no escape sequence" bash -c '! grep -q $'"'"'\e'"'"' "$1"' _ "$scratch/run.log"

echo "== the installed crontab line, pointed at the copy"
cronline=$(grep -v '^[[:space:]]*#' "$installed_examples/kestrel.crontab" | grep -v '^[[:space:]]*$' | head -n 1)
croncmd=$(awk '{ for (i = 6; i <= NF; i++) printf "%s%s", $i, (i < NF ? " " : "") }' <<<"$cronline")
rm -f "$board/TOPTEN.BBS" "$board/TOPTEN.ANS" "$board/kestrel.log"
check "crontab line runs" timeout -s KILL 120 sh -c "${croncmd//\/srv\/bbs/$board}"
check "crontab line appended the log" grep -q '^Writing ' "$board/kestrel.log"
check "crontab log records exit status 0" grep -qx 'exit status 0' "$board/kestrel.log"
check "crontab run wrote the bulletins" test -s "$board/TOPTEN.ANS"
check "crontab line printed nothing on a complete run (cron mails nothing)" \
  test -z "$(sh -c "${croncmd//\/srv\/bbs/$board}")"
# A directory without KESTREL.CFG: a fatal stop, exit status 1, and a line
# for cron to mail.
nothing=$scratch/no-board
mkdir "$nothing"
mailed=$(timeout -s KILL 120 sh -c "${croncmd//\/srv\/bbs/$nothing}")
check "crontab log records KESTREL.CFG not found!" grep -qx 'KESTREL.CFG not found!' "$nothing/kestrel.log"
check "crontab log records exit status 1" grep -qx 'exit status 1' "$nothing/kestrel.log"
check "crontab line printed the exit status for cron to mail ($mailed)" \
  test "$mailed" = "Kestrel stopped with exit status 1: see $nothing/kestrel.log"
check "kestrel --version prints Kestrel 1.5 and exits with 0" \
  bash -c '[ "$(cd "$1" && /usr/bin/kestrel --version </dev/null | head -n 1)" = "Kestrel 1.5" ] &&
    (cd "$1" && /usr/bin/kestrel --version </dev/null >/dev/null) && [ -z "$(ls -A "$1" | grep -v kestrel.log)" ]' \
  _ "$nothing"

echo "== the end-to-end tests on the installed program"
# The same tests as every build's, on the hardened program as installed;
# with Debian's interpreter, which sees Debian's python3-pyte, as CMake's.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
if "$python" -c 'import pyte' 2>/dev/null; then
  (cd "$top/tests/e2e" && KESTREL_BINARY=/usr/bin/kestrel PYTHONDONTWRITEBYTECODE=1 \
    timeout -s KILL 900 "$python" -m unittest >"$scratch/e2e.log" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || tail -n 40 "$scratch/e2e.log"
  tail -n 3 "$scratch/e2e.log" | sed 's/^/   /'
  check "end-to-end tests pass on /usr/bin/kestrel" test "$status" -eq 0
else
  echo "skip end-to-end tests: python3-pyte not installed"
fi

echo "== the installed systemd units, copied as the README copies them"
if command -v systemd-analyze >/dev/null 2>&1; then
  # A stand-in for /etc/systemd/system, which is not touched here.
  units=$scratch/system
  mkdir "$units"
  cp "$installed_examples/kestrel.service" "$installed_examples/kestrel.timer" "$units/"
  # Checks the units' syntax, that ExecStart is executable, that the manual
  # page of Documentation= exists and that the timer's unit is there.
  check "systemd-analyze verify" \
    systemd-analyze verify "$units/kestrel.service" "$units/kestrel.timer"
  check "the service runs as the board's account" \
    bash -c 'grep -qx "User=bbs" "$1" && grep -qx "Group=bbs" "$1"' _ "$units/kestrel.service"
  # The sandbox's rating, from 0 (the tightest) to 10 (none at all).
  systemd-analyze security --offline=yes --no-pager "$units/kestrel.service" \
    >"$scratch/security.log" 2>&1
  exposure=$(sed -n 's/.*Overall exposure level for kestrel\.service: \([0-9.]*\).*/\1/p' \
    "$scratch/security.log")
  echo "   systemd-analyze security --offline=yes: exposure ${exposure:-unknown}"
  check "the service's exposure is 2.0 or less (it is ${exposure:-unknown})" \
    bash -c 'systemd-analyze security --offline=yes --no-pager --threshold=20 "$1" >/dev/null 2>&1' \
    _ "$units/kestrel.service"
else
  echo "skip systemd-analyze not installed"
fi

echo "== manual page"
if command -v man >/dev/null 2>&1; then
  check "man -w kestrel finds it" test "$(man -w kestrel 2>/dev/null)" = /usr/share/man/man1/kestrel.1.gz
  check "manual page formats without warnings" \
    bash -c '[ -z "$(MANWIDTH=80 man --warnings -l /usr/share/man/man1/kestrel.1.gz 2>&1 >/dev/null)" ]'
  check "groff -man -ww finds nothing to warn about" \
    bash -c '[ -z "$(zcat /usr/share/man/man1/kestrel.1.gz | groff -man -ww -z -Tutf8 2>&1)" ]'
else
  check "manual page installed" test -s /usr/share/man/man1/kestrel.1.gz
fi

echo "== dpkg -r"
dpkg -r kestrel >"$scratch/dpkg-r.log" 2>&1 || { cat "$scratch/dpkg-r.log"; die "dpkg -r failed"; }
check "dpkg reports kestrel removed" bash -c '[ "$(dpkg-query -W -f="\${Status}" kestrel 2>/dev/null)" != "install ok installed" ]'
check "/usr/bin/kestrel is gone" test ! -e /usr/bin/kestrel
check "manual page is gone" test ! -e /usr/share/man/man1/kestrel.1.gz
check "documents are gone" test ! -e /usr/share/doc/kestrel

finish
