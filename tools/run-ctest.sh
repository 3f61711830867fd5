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
  while read -r line; do
    # "12 - Suite.Name (Skipped)": the name, as an exact ctest pattern.
    name="$(sed -E 's/^[[:space:]]*[0-9]+ - //; s/ \([^()]*\)$//' <<< "$line")"
    pattern="^$(sed 's/[][\.^$*+?(){}|/]/\\&/g' <<< "$name")\$"
    echo
    echo "---- why $name did not run:"
    # Its whole output (lines "12: ...") and ctest's verdict.
    ctest -R "$pattern" -V 2>&1 | grep -E '^[0-9]+: |Test +#[0-9]+: ' || true
  done <<< "$not_run"
  status=1
fi

if [ "$status" -ne 0 ]; then
  echo
  echo "error: the test run failed (see the failures and reasons above)"
fi
exit "$status"
