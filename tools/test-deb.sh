#!/usr/bin/env bash
# Builds the Debian package with cpack in a scratch build directory,
# installs it, runs the installed /usr/bin/kestrel on a copy of the sample
# board (directly and through the line of examples/cron/kestrel.crontab),
# checks the manual page and the systemd units, removes the package and
# checks that its files are gone. Exits non-zero on any failure.
#   usage: tools/test-deb.sh        (as root; installs dpkg-dev if missing)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

passed=0
failed=0
# check DESCRIPTION COMMAND...: runs the command and counts the outcome.
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   $what"
  else
    failed=$((failed + 1))
    echo "FAIL $what"
  fi
}
# die MESSAGE: a step that later checks depend on failed.
die() {
  echo "test-deb: $*" >&2
  echo "$passed passed, $((failed + 1)) failed"
  exit 1
}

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
missing=()
for package in "${needed[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing ${missing[*]}"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" \
    || die "cannot install ${missing[*]}"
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

echo "== building the package in $scratch/build"
cmake -S "$top" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKESTREL_TESTS=OFF >"$scratch/cmake.log" 2>&1 \
  || { cat "$scratch/cmake.log"; die "cmake failed"; }
cmake --build "$scratch/build" --target kestrel >"$scratch/build.log" 2>&1 \
  || { tail -n 40 "$scratch/build.log"; die "build failed"; }
(cd "$scratch/build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; die "cpack failed"; }
deb=$(ls "$scratch"/build/kestrel_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$scratch/cpack.log"; die "cpack made no kestrel_*.deb"; }
echo "   $(basename "$deb"), $(stat -c %s "$deb") bytes"

field() { dpkg-deb -f "$deb" "$1"; }
check "package name is kestrel" test "$(field Package)" = kestrel
check "version is 1.5" test "$(field Version)" = 1.5
check "section is utils" test "$(field Section)" = utils
check "maintainer" test "$(field Maintainer)" = "Kestrel developers <kestrel@example.org>"
check "depends on libc6 and libstdc++6" \
  bash -c '[[ "$1" == *libc6* && "$1" == *libstdc++6* ]]' _ "$(field Depends)"
check "description has a summary and an extended part" \
  bash -c '[ "$(printf "%s\n" "$1" | wc -l)" -gt 2 ]' _ "$(field Description)"
contents=$(dpkg-deb -c "$deb")
check "package holds /usr/bin/kestrel" grep -q ' \./usr/bin/kestrel$' <<<"$contents"
check "package holds the manual page" \
  grep -q ' \./usr/share/man/man1/kestrel\.1$' <<<"$contents"

echo "== dpkg -i"
dpkg -i "$deb" >"$scratch/dpkg-i.log" 2>&1 || { cat "$scratch/dpkg-i.log"; die "dpkg -i failed"; }
we_installed=1
check "dpkg reports kestrel installed" test "$(installed_status)" = "install ok installed"
check "/usr/bin/kestrel is executable" test -x /usr/bin/kestrel

echo "== the installed program on a copy of the sample board"
board=$scratch/board
cp -R "$top/examples/board" "$board"
status=0
(cd "$board" && /usr/bin/kestrel </dev/null >"$scratch/run.log" 2>&1) || status=$?
check "kestrel exits with 0 (it gave $status)" test "$status" -eq 0
check "TOPTEN.BBS written" test -s "$board/TOPTEN.BBS"
check "TOPTEN.ANS written" test -s "$board/TOPTEN.ANS"
check "TOPTEN.BBS opens with @MOREOFF@" \
  bash -c '[ "$(head -c 11 "$1" | od -An -c | tr -d " ")" = "@MOREOFF@\r\n" ]' _ "$board/TOPTEN.BBS"
check "TOPTEN.ANS holds colour sequences" grep -q $'\e\\[' "$board/TOPTEN.ANS"
check "the log holds the banner" grep -q '^Kestrel v1\.5' "$scratch/run.log"
check "the log holds the final writing line" grep -q '^Writing ' "$scratch/run.log"
check "the log holds no escape sequence" bash -c '! grep -q $'"'"'\e'"'"' "$1"' _ "$scratch/run.log"

echo "== the crontab line, pointed at the copy"
cronline=$(grep -v '^[[:space:]]*#' "$top/examples/cron/kestrel.crontab" | grep -v '^[[:space:]]*$' | head -n 1)
croncmd=$(awk '{ for (i = 6; i <= NF; i++) printf "%s%s", $i, (i < NF ? " " : "") }' <<<"$cronline")
rm -f "$board/TOPTEN.BBS" "$board/TOPTEN.ANS" "$board/kestrel.log"
check "crontab line runs" sh -c "${croncmd//\/srv\/bbs/$board}"
check "crontab line appended the log" grep -q '^Writing ' "$board/kestrel.log"
check "crontab log records exit status 0" grep -qx 'exit status 0' "$board/kestrel.log"
check "crontab run wrote the bulletins" test -s "$board/TOPTEN.ANS"

echo "== systemd units"
if command -v systemd-analyze >/dev/null 2>&1; then
  # Checks the units' syntax, that ExecStart is executable, that the manual
  # page of Documentation= exists and that the timer's unit is there.
  check "systemd-analyze verify" \
    systemd-analyze verify "$top/examples/systemd/kestrel.service" \
    "$top/examples/systemd/kestrel.timer"
else
  echo "skip systemd-analyze not installed"
fi

echo "== manual page"
if command -v man >/dev/null 2>&1; then
  check "man -w kestrel finds it" test "$(man -w kestrel 2>/dev/null)" = /usr/share/man/man1/kestrel.1
  check "manual page formats without warnings" \
    bash -c '[ -z "$(MANWIDTH=80 man --warnings -l /usr/share/man/man1/kestrel.1 2>&1 >/dev/null)" ]'
else
  check "manual page installed" test -s /usr/share/man/man1/kestrel.1
fi

echo "== dpkg -r"
dpkg -r kestrel >"$scratch/dpkg-r.log" 2>&1 || { cat "$scratch/dpkg-r.log"; die "dpkg -r failed"; }
check "dpkg reports kestrel removed" bash -c '[ "$(dpkg-query -W -f="\${Status}" kestrel 2>/dev/null)" != "install ok installed" ]'
check "/usr/bin/kestrel is gone" test ! -e /usr/bin/kestrel
check "manual page is gone" test ! -e /usr/share/man/man1/kestrel.1

echo "test-deb: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
