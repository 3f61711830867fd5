#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, then every fuzz target briefly. Tests labelled x11 run
# under a private Xvfb server; all others on Qt's offscreen platform. The run fails
# when any test fails, is skipped or does not run (tools/run-ctest.sh judges it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBETTE_BUILD_DIR:-$root/build}"
"$root/tools/install-deps.sh"
"$root/tools/build.sh"

cd "$build"
jobs="$(nproc)"
status=0

QT_QPA_PLATFORM=offscreen "$root/tools/run-ctest.sh" -j "$jobs" -LE x11 || status=1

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
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  # A small EWMH window manager, as a desktop has: window lists, activation, minimising.
  DISPLAY="$display" openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  trap 'kill $wm_pid $xvfb_pid 2>/dev/null || true' EXIT
  DISPLAY="$display" QT_QPA_PLATFORM=xcb "$root/tools/run-ctest.sh" -j "$jobs" -L x11 || status=1
fi
# Every fuzz target for a short, fixed time under the sanitizers (tools/fuzz.sh -t N
# runs them longer).
"$root/tools/fuzz.sh" || status=1

if [ $status -ne 0 ]; then
  echo "tools/test.sh: FAILED: a test failed, was skipped or did not run (reasons above)" >&2
fi
exit $status
