#!/usr/bin/env bash
# Builds the Debian packages for arm64 and armhf (Raspberry Pi) with
# Debian's cross compilers, dynamically linked to the C library (libstdc++
# and libgcc linked in) and hardened like the amd64 one, and checks each:
# dpkg-deb --info and --contents, the Architecture and Depends fields
# (libc6 alone), lintian (no error, no warning), hardening-check, and a run
# of the packaged program under qemu-user on a copy of the sample board,
# whose bulletins and final screen must equal to the byte those of the
# amd64 package's program. Exits non-zero on any failure.
#   usage: tools/test-cross-deb.sh [aarch64-linux-gnu|arm-linux-gnueabihf ...]
# (both when none is named). Builds in build-pkg-amd64, build-pkg-arm64
# and build-pkg-armhf; needs the cross compilers, qemu-user, lintian and
# devscripts (hardening-check), as .ci/run installs them.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
triples=("$@")
[ ${#triples[@]} -gt 0 ] || triples=(aarch64-linux-gnu arm-linux-gnueabihf)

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

for triple in "${triples[@]}"; do
  case $triple in
    aarch64-linux-gnu) arch=arm64 emulator=qemu-aarch64 machine=AArch64 loader=/lib/ld-linux-aarch64.so.1 ;;
    arm-linux-gnueabihf) arch=armhf emulator=qemu-arm machine=ARM loader=/lib/ld-linux-armhf.so.3 ;;
    *) die "unknown target $triple" ;;
  esac
  command -v "$emulator" >/dev/null || die "$emulator is missing (qemu-user)"
  command -v "$triple-g++" >/dev/null || die "$triple-g++ is missing"

  echo "== $arch: building the package"
  deb=$(package "$arch" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$triple.cmake" \
    -DKESTREL_CROSS_SHARED=ON) || die "the $arch package did not build"
  echo "   $(basename "$deb"), $(stat -c %s "$deb") bytes"
  echo "   dpkg-deb --info:"
  dpkg-deb --info "$deb" | sed 's/^/   | /'
  echo "   dpkg-deb --contents:"
  dpkg-deb --contents "$deb" | sed 's/^/   | /'

  field() { dpkg-deb -f "$deb" "$1"; }
  depends=$(field Depends)
  check "$arch: Architecture is $arch" test "$(field Architecture)" = "$arch"
  check "$arch: version is 1.5" test "$(field Version)" = 1.5
  # libstdc++ and libgcc are linked into the program: the C library is the
  # only package it needs.
  check "$arch: depends on libc6, versioned ($depends)" \
    grep -Eq "(^|, )libc6 \(>= [0-9][^)]*\)(,|$)" <<<"$depends"
  check "$arch: depends on neither libstdc++6 nor libgcc-s1 ($depends)" \
    bash -c '! grep -Eq "libstdc\+\+|libgcc" <<<"$1"' _ "$depends"
  check "$arch: Depends names the target's packages, not the cross ones ($depends)" \
    bash -c '! grep -Eq "cross|:" <<<"$1"' _ "$depends"
  contents=$(dpkg-deb --contents "$deb")
  for file in usr/bin/kestrel usr/share/man/man1/kestrel.1.gz \
    usr/share/doc/kestrel/copyright usr/share/doc/kestrel/changelog.gz; do
    check "$arch: package holds /$file" grep -q " \./$file\$" <<<"$contents"
  done

  lintian --fail-on error,warning "$deb" >"$scratch/lintian-$arch.log" 2>&1
  status=$?
  grep -v '^running with root privileges' "$scratch/lintian-$arch.log" | sed 's/^/   lintian: /'
  check "$arch: lintian reports no error and no warning" test "$status" -eq 0

  root=$scratch/$arch-root
  dpkg-deb -x "$deb" "$root" || die "cannot unpack $deb"
  program=$root/usr/bin/kestrel
  header=$(readelf -h -l "$program" 2>&1)
  check "$arch: the program is for $machine" grep -Eq "Machine: +$machine" <<<"$header"
  check "$arch: the program is dynamically linked through $loader" \
    grep -Fq "[Requesting program interpreter: $loader]" <<<"$header"
  check "$arch: the program needs no shared library but the C library and its loader" \
    test "$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
      grep -vx "$(basename "$loader")")" = libc.so.6
  check "$arch: hardening" "$top/tools/check-hardening.sh" "$top/build-pkg-$arch" "$program" "$triple"

  echo "== $arch: the packaged program on the sample board under $emulator"
  status=$(run_board "$arch" "$emulator" -L "/usr/$triple" "$program")
  check "$arch: kestrel exits with 0 (it gave $status)" test "$status" -eq 0
  for file in TOPTEN.BBS TOPTEN.ANS; do
    check "$arch: $file equals the amd64 run's to the byte" \
      cmp "$scratch/amd64/$file" "$scratch/$arch/$file"
  done
  check "$arch: the final screen equals the amd64 run's" cmp "$scratch/amd64.log" "$scratch/$arch.log"
done

finish
