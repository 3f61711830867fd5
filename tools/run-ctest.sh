#!/usr/bin/env bash
# Runs ctest in the current folder with the given arguments and judges the run. It
# fails when a test failed, and also when a test was skipped, disabled or not run,
# which ctest itself lets pass. Each test that did not run is run once more with
# its whole output, so that the reason shows.
set -uo pipefail

log="$(mktemp)"
trap 'rm -f "$log"' EXIT

ctest --output-on-failure --no-tests=error "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}

# ctest lists them after "The following tests did not run:" as "  12 - Suite.Name (Skipped)".
not_run="$(sed -n '/^The following tests did not run:/,/^$/p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' || true)"
if [ -n "$not_run" ]; then
  echo
  echo "error: these tests did not run, which counts as failed:"
  echo "$not_run"
  while read -r number _; do
    echo
    echo "---- why test $number did not run:"
    ctest "$@" -I "$number,$number" -V 2>&1 | grep -v '^UpdateCTestConfiguration\|^Parse Config\|^ Add coverage exclude' || true
  done <<< "$not_run"
  status=1
fi

if [ "$status" -ne 0 ]; then
  echo
  echo "error: the test run failed (see the failures and reasons above)"
fi
exit "$status"
