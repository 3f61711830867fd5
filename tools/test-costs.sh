#!/usr/bin/env bash
# Writes tools/test-costs.txt from the logs of a test run (build/ctest-*.log): each
# test's name and time, in the form of ctest's own cost data, so that a fresh build
# starts the longest tests first. Run it after a full run when tests were added.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBETTE_BUILD_DIR:-$root/build}"
# ctest's lines: "  12/345 Test  #12: Suite.Name ......   Passed   10.52 sec"
sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\1 1 \2/p' "$build"/ctest-*.log |
  sort >"$root/tools/test-costs.txt"
wc -l <"$root/tools/test-costs.txt"
