#!/usr/bin/env bash
# The test command's judging (tools/run-ctest.sh) on the deliberately broken sample
# program: passing tests pass the run; a failed shared setup, a skipped, a disabled
# and a missing test each fail it, with the reason in the output.
# Arguments: the judging script, the sample's ctest folder.
set -uo pipefail
judge="$1"
sample="$2"
failures=0

# check <expected: pass|fail> <tests, as a ctest -R pattern> <texts the output must hold>...
check() {
  local expected="$1" pattern="$2"
  shift 2
  local output status problems=""
  output="$(cd "$sample" && "$judge" -R "$pattern" 2>&1)"
  status=$?
  if [ "$expected" = pass ] && [ "$status" -ne 0 ]; then
    problems+="  the run failed (exit status $status), expected it to pass"$'\n'
  elif [ "$expected" = fail ] && [ "$status" -eq 0 ]; then
    problems+="  the run passed, expected it to fail"$'\n'
  fi
  local text
  for text in "$@"; do
    grep -qF -- "$text" <<< "$output" || problems+="  the output does not say: $text"$'\n'
  done
  if [ -n "$problems" ]; then
    echo "FAILED: tests $pattern"
    printf '%s' "$problems"
    sed 's/^/  | /' <<< "$output"
    failures=$((failures + 1))
  else
    echo "ok: tests $pattern ${expected}ed the run"
  fi
}

check pass '^Passing\.'
check fail '^RecordedSetup\.' "RecordedSetup.First (Failed)" "RecordedSetup.Second (Failed)" \
  "the shared setup of this test group failed" "the sample's tool is missing on purpose"
check fail '^ThrowingSetup\.' "ThrowingSetup.Only (Failed)" "the sample's server refused on purpose"
check fail '^PlainSetup\.' "these tests did not run" "PlainSetup.Only (Skipped)" \
  "the sample's plain setup failed on purpose"
check fail '^(Passing|Skipping)\.' "these tests did not run" "Skipping.Only (Skipped)" \
  "the sample skipped on purpose" "a skipped test counts as failed"
check fail '^(Passing|Disabled)\.' "these tests did not run" "Disabled.Only (Disabled)"
check fail '^NoSuchGroup\.' "No tests were found"

exit $((failures > 0))
