#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, then every fuzz target briefly. Tests labelled x11 run
# under a private Xvfb server; all others on Qt's offscreen platform. The run fails
# when any test fails, is skipped or does not run (tools/run-ctest.sh judges it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBETTE_BUILD_DIR:-$root/build}"

# The wall time of each stage, printed at the end whatever happens, with the
# ten slowest tests, so that every log shows where the time went.
stages=()
stage_name=""
stage_start=0
stage() {
  local now
  now=$(date +%s)
  if [ -n "$stage_name" ]; then
    stages+=("$(printf '%-22s %5d s' "$stage_name" $((now - stage_start)))")
  fi
  stage_name="$1"
  stage_start=$now
}
run_start=$(date +%s)
summary() {
  stage ""
  echo
  echo "Time by stage:"
  printf '  %s\n' "${stages[@]}"
  printf '  %-22s %5d s\n' "total" $(($(date +%s) - run_start))
  if compgen -G "$build/ctest-*.log" >/dev/null; then
    echo "Slowest tests:"
    # ctest's lines: "  12/345 Test  #12: Suite.Name ......   Passed   10.52 sec"
    # (awk reads the whole list: head would close the pipe early, and pipefail would then
    # fail the run.)
    sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 \1/p' "$build"/ctest-*.log |
      sort -rn | awk 'NR <= 10 { printf "  %8.1f s  %s\n", $1, $2 }' || true
  fi
}
trap summary EXIT

stage "install"
"$root/tools/install-deps.sh"
stage "configure and build"
"$root/tools/build.sh"

cd "$build"
rm -f ctest-*.log
jobs="$(nproc)"
status=0

stage "offscreen tests"
QT_QPA_PLATFORM=offscreen "$root/tools/run-ctest.sh" -j "$jobs" -LE x11 2>&1 | tee ctest-offscreen.log ||
  status=1

# The list is read whole first: with pipefail, grep -q closing the pipe early
# could fail ctest and silently pass over the x11 tests.
x11_tests="$(ctest -N -L x11)"
if grep -q "Test *#" <<<"$x11_tests"; then
  display=""
  for n in $(seq 90 130); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  done
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true; summary' EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  # A small EWMH window manager, as a desktop has: window lists, activation, minimising.
  DISPLAY="$display" openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  trap 'kill $wm_pid $xvfb_pid 2>/dev/null || true; summary' EXIT
  stage "x11 tests"
  DISPLAY="$display" QT_QPA_PLATFORM=xcb "$root/tools/run-ctest.sh" -j "$jobs" -L x11 2>&1 | tee ctest-x11.log ||
    status=1
fi
# Every fuzz target for a short, fixed time under the sanitizers (tools/fuzz.sh -t N
# runs them longer).
stage "fuzz build"
"$root/tools/fuzz.sh" -b || status=1
stage "fuzz runs"
"$root/tools/fuzz.sh" || status=1

if [ $status -ne 0 ]; then
  echo "tools/test.sh: FAILED: a test failed, was skipped or did not run (reasons above)" >&2
fi
exit $status
