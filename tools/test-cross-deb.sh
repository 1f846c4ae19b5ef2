#!/usr/bin/env bash
# Builds the Debian packages for arm64 and armhf (Raspberry Pi) with
# Debian's cross compilers, hardened like the amd64 one, and checks each:
# dpkg-deb --info and --contents, the Architecture and Depends fields,
# lintian (no error, no warning), hardening-check, and a run of the
# packaged program under qemu-user on a copy of the sample board, whose
# bulletins and final screen must equal to the byte those of the amd64
# package's program. Exits non-zero on any failure.
# - arm64 (aarch64-linux-gnu): dynamically linked to the C library
#   (libstdc++ and libgcc linked in), so it depends on libc6 alone.
# - armhf (arm-linux-gnueabi, Debian's armel toolchain): statically linked,
#   ARMv6 code with no Thumb-2, for every 32-bit Pi; no Depends, a lintian
#   override for the static program, and the runs under qemu-arm as an
#   ARM1176 (the Pi 1's and Zero's processor): the sample board, and as
#   root a copy that nobody owns, which the run must take on as nobody
#   found in /etc/passwd.
#   usage: tools/test-cross-deb.sh [aarch64-linux-gnu|arm-linux-gnueabi ...]
# (both when none is named). Builds in build-pkg-amd64 (which
# tools/test-deb.sh, run first in CI, leaves built: nothing is rebuilt
# then), build-pkg-arm64 and build-pkg-armhf; needs the cross compilers,
# qemu-user, lintian and devscripts (hardening-check), as .ci/run installs
# them.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
triples=("$@")
[ ${#triples[@]} -gt 0 ] || triples=(aarch64-linux-gnu arm-linux-gnueabi)

checker=test-cross-deb
. "$top/tools/check-counts.sh"

for tool in cmake ninja dpkg-deb dpkg-shlibdeps lintian hardening-check python3; do
  command -v "$tool" >/dev/null || die "$tool is missing"
done

scratch=$(mktemp -d /tmp/kestrel-cross-deb.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# package ARCH [CMAKE-ARGS...]: configures, builds and packages
# build-pkg-ARCH; prints the .deb's path.
package() {
  local arch=$1
  shift
  local build=$top/build-pkg-$arch
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_TESTS=OFF \
    -DKESTREL_HARDENING=ON "$@" >"$scratch/cmake-$arch.log" 2>&1 ||
    { cat "$scratch/cmake-$arch.log" >&2; return 1; }
  cmake --build "$build" --target kestrel >"$scratch/build-$arch.log" 2>&1 ||
    { tail -n 40 "$scratch/build-$arch.log" >&2; return 1; }
  rm -f "$build"/kestrel_*.deb
  (cd "$build" && cpack -G DEB) >"$scratch/cpack-$arch.log" 2>&1 ||
    { cat "$scratch/cpack-$arch.log" >&2; return 1; }
  ls "$build"/kestrel_*_"$arch".deb
}

# run_board NAME COMMAND...: runs the command in a fresh copy of the sample
# board in $scratch/NAME, its output in $scratch/NAME.log; prints the exit
# status. A run that hangs is killed after a minute.
run_board() {
  local name=$1
  shift
  cp -R "$top/examples/board" "$scratch/$name"
  local status=0
  (cd "$scratch/$name" && timeout -s KILL 60 "$@" </dev/null >"$scratch/$name.log" 2>&1) || status=$?
  echo "$status"
}

echo "== the amd64 package, for the reference run"
amd64_deb=$(package amd64) || die "the amd64 package did not build"
dpkg-deb -x "$amd64_deb" "$scratch/amd64-root" || die "cannot unpack $amd64_deb"
status=$(run_board amd64 "$scratch/amd64-root/usr/bin/kestrel")
[ "$status" -eq 0 ] || { cat "$scratch/amd64.log"; die "the amd64 program exited with $status"; }
[ -s "$scratch/amd64/TOPTEN.BBS" ] && [ -s "$scratch/amd64/TOPTEN.ANS" ] ||
  die "the amd64 run wrote no bulletins"

# The ARM architectures a 32-bit Pi runs, as readelf -A names them: up to
# ARMv6K (the ARM1176 of the Pi 1 and Zero is an ARMv6KZ), not v6T2, whose
# Thumb-2 it lacks, nor v7.
armv6_or_older='^(Pre-v4|v4|v4T|v5T|v5TE|v5TEJ|v6|v6KZ|v6K)$'
attribute() { readelf -A "$1" | sed -n "s/^ *$2: //p"; }

for triple in "${triples[@]}"; do
  case $triple in
    aarch64-linux-gnu)
      arch=arm64 linking=dynamic machine=AArch64 loader=/lib/ld-linux-aarch64.so.1
      emulator=(qemu-aarch64 -L "/usr/$triple")
      configure=(-DKESTREL_CROSS_SHARED=ON)
      ;;
    arm-linux-gnueabi)
      arch=armhf linking=static machine=ARM loader=
      emulator=(qemu-arm -cpu arm1176)
      configure=()
      ;;
    *) die "unknown target $triple" ;;
  esac
  command -v "${emulator[0]}" >/dev/null || die "${emulator[0]} is missing (qemu-user)"
  command -v "$triple-g++" >/dev/null || die "$triple-g++ is missing"

  echo "== $arch: building the package"
  deb=$(package "$arch" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$triple.cmake" \
    "${configure[@]}") || die "the $arch package did not build"
  echo "   $(basename "$deb"), $(stat -c %s "$deb") bytes"
  echo "   dpkg-deb --info:"
  dpkg-deb --info "$deb" | sed 's/^/   | /'
  echo "   dpkg-deb --contents:"
  dpkg-deb --contents "$deb" | sed 's/^/   | /'

  field() { dpkg-deb -f "$deb" "$1"; }
  depends=$(field Depends)
  check "$arch: Architecture is $arch" test "$(field Architecture)" = "$arch"
  check "$arch: version is 1.5" test "$(field Version)" = 1.5
  files=(usr/bin/kestrel usr/share/man/man1/kestrel.1.gz
         usr/share/doc/kestrel/copyright usr/share/doc/kestrel/changelog.gz
         usr/share/doc/kestrel/examples/kestrel.service
         usr/share/doc/kestrel/examples/kestrel.timer
         usr/share/doc/kestrel/examples/kestrel.crontab)
  if [ "$linking" = dynamic ]; then
    # libstdc++ and libgcc are linked into the program: the C library is the
    # only package it needs.
    check "$arch: depends on libc6, versioned ($depends)" \
      grep -Eq "(^|, )libc6 \(>= [0-9][^)]*\)(,|$)" <<<"$depends"
    check "$arch: depends on neither libstdc++6 nor libgcc-s1 ($depends)" \
      bash -c '! grep -Eq "libstdc\+\+|libgcc" <<<"$1"' _ "$depends"
    check "$arch: Depends names the target's packages, not the cross ones ($depends)" \
      bash -c '! grep -Eq "cross|:" <<<"$1"' _ "$depends"
  else
    # Everything the program uses is inside it.
    check "$arch: no Depends (it gave \"$depends\")" test -z "$depends"
    files+=(usr/share/lintian/overrides/kestrel)
  fi
  contents=$(dpkg-deb --contents "$deb")
  for file in "${files[@]}"; do
    check "$arch: package holds /$file" grep -q " \./$file\$" <<<"$contents"
  done

  lintian --fail-on error,warning "$deb" >"$scratch/lintian-$arch.log" 2>&1
  status=$?
  grep -v '^running with root privileges' "$scratch/lintian-$arch.log" | sed 's/^/   lintian: /'
  check "$arch: lintian reports no error and no warning" test "$status" -eq 0
  if [ "$linking" = static ]; then
    # The override answers what lintian says, and each one is in use. (With
    # --show-overrides lintian fails on the overridden error: its verdict
    # is the run above.)
    lintian --show-overrides -I "$deb" >"$scratch/overrides-$arch.log" 2>&1
    grep '^[NO]: ' "$scratch/overrides-$arch.log" | sed 's/^/   lintian --show-overrides: /'
    check "$arch: lintian's statically-linked-binary is overridden" \
      grep -q '^O: kestrel: statically-linked-binary \[usr/bin/kestrel\]' "$scratch/overrides-$arch.log"
    check "$arch: no lintian override is unused" \
      bash -c '! grep -Eq "unused-override|mismatched-override" "$1"' _ "$scratch/overrides-$arch.log"
  fi

  root=$scratch/$arch-root
  dpkg-deb -x "$deb" "$root" || die "cannot unpack $deb"
  program=$root/usr/bin/kestrel
  header=$(readelf -h -l "$program" 2>&1)
  check "$arch: the program is for $machine" grep -Eq "Machine: +$machine" <<<"$header"
  if [ "$linking" = dynamic ]; then
    check "$arch: the program is dynamically linked through $loader" \
      grep -Fq "[Requesting program interpreter: $loader]" <<<"$header"
    check "$arch: the program needs no shared library but the C library and its loader" \
      test "$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
        grep -vx "$(basename "$loader")")" = libc.so.6
  else
    check "$arch: the program has no interpreter" bash -c '! grep -q " INTERP " <<<"$1"' _ "$header"
    check "$arch: the program has no dynamic section, so needs no shared library" \
      bash -c '! grep -q " DYNAMIC " <<<"$1" && readelf -d "$2" | grep -q "no dynamic section"' \
      _ "$header" "$program"
    cpu=$(attribute "$program" Tag_CPU_arch)
    thumb=$(attribute "$program" Tag_THUMB_ISA_use)
    check "$arch: the program's architecture is ARMv6 or older (Tag_CPU_arch: $cpu)" \
      grep -Eq "$armv6_or_older" <<<"$cpu"
    check "$arch: the program has no Thumb-2 code (Tag_THUMB_ISA_use: ${thumb:-none})" \
      bash -c '! grep -q "Thumb-2" <<<"$1"' _ "$thumb"
  fi
  check "$arch: hardening" "$top/tools/check-hardening.sh" "$top/build-pkg-$arch" "$program" "$triple"

  echo "== $arch: the packaged program on the sample board under ${emulator[*]}"
  status=$(run_board "$arch" "${emulator[@]}" "$program")
  check "$arch: kestrel exits with 0 (it gave $status)" test "$status" -eq 0
  for file in TOPTEN.BBS TOPTEN.ANS; do
    check "$arch: $file equals the amd64 run's to the byte" \
      cmp "$scratch/amd64/$file" "$scratch/$arch/$file"
  done
  check "$arch: the final screen equals the amd64 run's" cmp "$scratch/amd64.log" "$scratch/$arch.log"

  if [ "$linking" = static ]; then
    # Started by root on a board that "nobody" owns, the program becomes
    # nobody: the static C library must find the account in /etc/passwd, as
    # its passwd group then is the run's (with no passwd entry the run would
    # take the directory's group, here another one).
    account=$(awk -F: '$1 == "nobody" { print $3 ":" $4 }' /etc/passwd)
    if [ "$(id -u)" -ne 0 ] || [ -z "$account" ]; then
      echo "   skipped: the change to the board's owner needs root and nobody in /etc/passwd"
    else
      board=$scratch/$arch-owned
      cp -R "$top/examples/board" "$board"
      chown -R "${account%%:*}:4242" "$board"
      status=0
      (cd "$board" && timeout -s KILL 60 "${emulator[@]}" "$program" </dev/null >"$board.log" 2>&1) ||
        status=$?
      check "$arch: run as root on nobody's board, kestrel exits with 0 (it gave $status)" \
        test "$status" -eq 0
      check "$arch: the bulletins are nobody's, in nobody's passwd group ($account)" \
        test "$(stat -c %u:%g "$board/TOPTEN.BBS" "$board/TOPTEN.ANS" | sort -u)" = "$account"
      check "$arch: nobody's TOPTEN.BBS equals the amd64 run's" \
        cmp "$scratch/amd64/TOPTEN.BBS" "$board/TOPTEN.BBS"
    fi
  fi
done

finish
