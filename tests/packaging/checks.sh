# Sourced by the packaging tests: a temporary folder removed at exit, and
# `check DESCRIPTION COMMAND...`, which runs the command, counts it as passed
# or failed and shows a failure's output; `report NAME` prints the counts and
# fails when any check failed.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0 failed=0
check() {  # description, command...
  local what=$1
  shift
  if "$@" >"$tmp/out" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
    sed 's/^/    /' "$tmp/out"
  fi
}
report() {  # name
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
