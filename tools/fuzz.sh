#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ into build-fuzz and runs each one
# for a bounded time from a scratch copy of its seed corpus (fuzz/corpus is
# never written). Prints per target the executions done; exits non-zero when
# any target reports a finding (a violated property, a sanitizer error, a
# crash, a leak or a timeout). The inputs behind the latest run's findings
# are kept in build-fuzz/fuzz-artifacts/<target>/; rerun one with
# build-fuzz/<target> FILE.
# Installs nothing: needs clang++ and its libFuzzer runtime (libclang-rt-14-dev).
# Usage: tools/fuzz.sh [seconds-per-target [target...]]   (default 30, all targets)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
[ $# -gt 0 ] && shift
build=$top/build-fuzz
compiler=${KESTREL_FUZZ_CXX:-clang++}

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$top"/fuzz/fuzz_*.cc; do
    targets+=("$(basename "$source" .cc)")
  done
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_WERROR=ON \
  -DKESTREL_FUZZ=ON -DKESTREL_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# One target's run, its report in $scratch/<target>/report. libFuzzer runs
# in one thread, so as many targets run at once as there are cores: each
# still has a core of its own for its whole time.
fuzz_one() {
  local target=$1
  local work=$scratch/$target
  local artifacts=$build/fuzz-artifacts/$target
  rm -rf "$artifacts"
  mkdir -p "$work/corpus" "$artifacts"
  if [ -d "$top/fuzz/corpus/$target" ]; then
    cp "$top/fuzz/corpus/$target"/* "$work/corpus/"
  fi
  local seeds status=0 executions units
  seeds=$(find "$work/corpus" -type f | wc -l)
  "$build/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -max_len=4096 -artifact_prefix="$artifacts/" "$work/corpus" >"$work/log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  units=$(find "$work/corpus" -type f | wc -l)
  if [ "$status" -eq 0 ]; then
    printf '%-22s ok      %10s executions in %ss, corpus %d -> %d inputs\n' \
      "$target" "${executions:-?}" "$seconds" "$seeds" "$units" >"$work/report"
  else
    {
      printf '%-22s FAILED  %10s executions, exit status %d; its log ends:\n' \
        "$target" "${executions:-?}" "$status"
      tail -n 60 "$work/log" | sed 's/^/    /'
      echo "    inputs kept in $artifacts:"
      ls -1 "$artifacts" | sed 's/^/      /'
    } >"$work/report"
    touch "$work/failed"
  fi
}

cores=$(nproc)
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$cores" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
  if [ -f "$scratch/$target/report" ]; then
    cat "$scratch/$target/report"
  else
    printf '%-22s FAILED  before its run ended\n' "$target"
    failed=1
  fi
  [ ! -e "$scratch/$target/failed" ] || failed=1
done
exit "$failed"
