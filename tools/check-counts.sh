# Sourced by the package test scripts: counts checks as they pass or fail.
# The sourcing script sets checker to its own name first.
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
  echo "$checker: $*" >&2
  echo "$checker: $passed passed, $((failed + 1)) failed"
  exit 1
}
# finish: the summary line; fails when any check failed.
finish() {
  echo "$checker: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
