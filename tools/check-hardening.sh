#!/usr/bin/env bash
# Checks that a packaged program was built with Debian's hardening: runs
# hardening-check (devscripts) on it and shows its whole report, and checks
# that every source of the program was compiled with the flags of
# dpkg-buildflags and that those flags really fortify with this compiler.
#   usage: tools/check-hardening.sh BUILD-DIR PROGRAM [TRIPLE]
# BUILD-DIR is the package's build (configured with -DKESTREL_HARDENING=ON),
# PROGRAM the binary as unpacked from the .deb, TRIPLE the target of a cross
# build (aarch64-linux-gnu), whose objdump hardening-check then uses (and
# whose objdump and strip the checks of a static program use).
# Exits non-zero on any failure.
#
# Two of hardening-check's checks are left to other means:
# - "Fortify Source functions" looks for the checking variants (__read_chk
#   and the like) in the binary. The compiler uses them only for a call
#   whose buffer size it knows and cannot prove safe; Kestrel has no such
#   call (its reads and copies go to buffers passed by pointer or held in
#   std::string), so the report says "only unprotected functions found"
#   even though -D_FORTIFY_SOURCE=2 is in force (lintian says the same, as
#   an information tag, hardening-no-fortify-functions). Here the compile
#   commands are checked instead, and a probe built with the same flags
#   must come out fortified.
# - "Control flow integrity" looks for the x86 IBT/SHSTK note, which no
#   program of Debian 12 has: its C library's start files lack it.
#
# A statically linked program (the 32-bit ARM one) is checked for what it
# can have:
# - PIE: not there, as armel's C library has no start file for a static
#   PIE (rcrt1.o); the stack, the heap and mappings are still randomised.
# - Stack protector: hardening-check looks for __stack_chk_fail among the
#   functions a program imports, and a static one imports none. Here
#   Kestrel's own functions in the unstripped program in BUILD-DIR must
#   call it, and PROGRAM must be that program stripped.
# - Immediate binding: a static program has no dynamic section, so nothing
#   is bound at run time; checked as "no dynamic section, no interpreter".
# - Read-only relocations: as for any program (a GNU_RELRO segment, which
#   the static C library makes read-only at start).
set -uo pipefail
build=$1
program=$2
triple=${3:-}
failures=0
fail() {
  echo "check-hardening: $*" >&2
  failures=$((failures + 1))
}

probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
if [ -n "$triple" ]; then
  # hardening-check disassembles with plain "objdump".
  mkdir "$probe_dir/bin"
  ln -s "$(command -v "$triple-objdump")" "$probe_dir/bin/objdump"
  PATH=$probe_dir/bin:$PATH
fi

echo "   hardening-check $program:"
hardening-check "$program" 2>&1 | sed 's/^/   | /'
segments=$(readelf -lW "$program" 2>&1)
if grep -q ' INTERP ' <<<"$segments" || grep -q ' DYNAMIC ' <<<"$segments"; then
  static=false
  hardening-check --quiet --nofortify --nocfprotection "$program" >/dev/null 2>&1 ||
    fail "hardening-check fails PIE, stack protector, relro or bindnow"
else
  static=true
  hardening-check --quiet --nopie --nostackprotector --nofortify --nobindnow --nocfprotection \
    "$program" >/dev/null 2>&1 || fail "hardening-check fails relro"
  built=$build/kestrel
  objdump=objdump
  [ -z "$triple" ] || objdump=$triple-objdump
  strip=strip
  [ -z "$triple" ] || strip=$triple-strip
  # Calls from Kestrel's own functions (main and namespace kestrel): the
  # static C and C++ libraries bring calls of their own.
  calls=$("$objdump" -d "$built" | awk '
    /^[0-9a-f]+ <.*>:$/ { function_name = $2 }
    /[[:space:]]<__stack_chk_fail>$/ && function_name ~ /^<(main|_ZN7kestrel|_ZNK7kestrel)/ { calls++ }
    END { print calls + 0 }') || fail "cannot disassemble $built"
  if [ "${calls:-0}" -gt 0 ]; then
    echo "   $calls calls of __stack_chk_fail in Kestrel's own functions in $built"
  else
    fail "Kestrel's own functions in $built never call __stack_chk_fail: no stack protector"
  fi
  "$strip" -o "$probe_dir/stripped" "$built" && cmp -s "$probe_dir/stripped" "$program" ||
    fail "$program is not $built stripped"
fi

commands=$build/compile_commands.json
[ -s "$commands" ] || { fail "no $commands"; exit 1; }
# One line per compiled source of the program: "file<TAB>command".
entries=$(python3 -c '
import json, sys
for entry in json.load(open(sys.argv[1])):
    if "/src/" in entry["file"] and not entry["file"].endswith("_test.cc"):
        print(entry["file"] + "\t" + entry["command"])
' "$commands") || { fail "cannot read $commands"; exit 1; }
[ -n "$entries" ] || fail "no source of the program in $commands"
wanted=(-D_FORTIFY_SOURCE=2 -fstack-protector-strong -Werror=format-security)
while IFS=$'\t' read -r file command; do
  for flag in "${wanted[@]}"; do
    [[ " $command " == *" $flag "* ]] || fail "$file compiled without $flag"
  done
  # Fortification needs optimisation.
  [[ " $command " =~ \ -O[123s]\  ]] || fail "$file compiled without optimisation"
done <<<"$entries"

# The probe: main.cc's compile command on a file with a call the compiler
# must fortify (a read of unknown length into a 16-byte buffer).
cat >"$probe_dir/probe.cc" <<'EOF'
#include <unistd.h>
int main(int argc, char**) {
  char buffer[16];
  return read(0, buffer, static_cast<size_t>(argc) * 4) > 0 ? buffer[0] : 0;
}
EOF
main_command=$(awk -F'\t' '$1 ~ /\/src\/app\/main\.cc$/ { print $2 }' <<<"$entries")
if [ -z "$main_command" ]; then
  fail "no compile command for src/app/main.cc"
else
  read -r -a words <<<"$main_command"
  compiler=${words[0]}
  flags=()
  for ((i = 1; i < ${#words[@]}; i++)); do
    case ${words[i]} in
      -o | -c) i=$((i + 1)) ;;                # the object and the source
      -I* | -MD | -MT | -MF) ;;               # not needed for the probe
      *) flags+=("${words[i]}") ;;
    esac
  done
  # Compile flags only: relro and bindnow are the linker's, checked on the
  # program itself above.
  if "$compiler" "${flags[@]}" "$probe_dir/probe.cc" -o "$probe_dir/probe" 2>"$probe_dir/probe.log"; then
    hardening-check --quiet --norelro --nobindnow --nocfprotection "$probe_dir/probe" >/dev/null 2>&1 ||
      fail "a probe compiled like the program is not fortified: $(hardening-check "$probe_dir/probe")"
  else
    fail "the probe did not compile: $(cat "$probe_dir/probe.log")"
  fi
fi

if [ "$failures" -eq 0 ]; then
  if $static; then
    echo "   hardened: stack protector, fortify, relro; static: no PIE, nothing bound at run time"
  else
    echo "   hardened: PIE, stack protector, fortify, relro, bindnow"
  fi
fi
[ "$failures" -eq 0 ]
