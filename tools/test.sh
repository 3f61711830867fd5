#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test and every fuzz target briefly. Tests labelled x11 run
# under a private Xvfb server, beside the others, which run on Qt's offscreen platform. The run fails
# when any test fails, is skipped or does not run (tools/run-ctest.sh judges it).
#
# The tests use the run command's build (build/, tools/build.sh): what they test is what the run
# command starts. At the end that Orbette is started as on a new user's first start and must
# show its window (tools/check-start.sh). The fuzz targets are built and run while the build and
# the tests run, as idle work (SCHED_IDLE), into build-fuzz/.
#
# Every run starts as on a fresh machine: the tests get a temporary folder and a home of their
# own, empty, which the run removes at its end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBETTE_BUILD_DIR:-$root/build}"
export ORBETTE_BUILD_DIR="$build"

# The wall time of each stage, printed at the end whatever happens, with the
# ten slowest tests, so that every log shows where the time went.
stages=()
stage_name=""
stage_start=0
stage() {
  local now
  now=$(date +%s)
  if [ -n "$stage_name" ]; then
    stages+=("$(printf '%-32s %5d s' "$stage_name" $((now - stage_start)))")
  fi
  stage_name="$1"
  stage_start=$now
}
run_start=$(date +%s)
children=()
groups=()
fresh=""
summary() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  for group in "${groups[@]}"; do kill -- "-$group" 2>/dev/null || true; done
  if [ -n "$fresh" ]; then rm -rf "$fresh"; fi
  stage ""
  echo
  echo "Time by stage:"
  printf '  %s\n' "${stages[@]}"
  if [ -f "$build/x11-tests.seconds" ]; then
    printf '  %-32s %5d s\n' "(x11 tests, beside the others)" "$(cat "$build/x11-tests.seconds")"
  fi
  if [ -f "$build/fuzz-build.seconds" ]; then
    printf '  %-32s %5d s\n' "(fuzz build, beside them)" "$(cat "$build/fuzz-build.seconds")"
  fi
  if [ -f "$build/fuzz-runs.seconds" ]; then
    printf '  %-32s %5d s\n' "(fuzz runs, beside the tests)" "$(cat "$build/fuzz-runs.seconds")"
  fi
  printf '  %-32s %5d s\n' "total" $(($(date +%s) - run_start))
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

# A temporary folder, home and user folders of this run's own, empty: nothing a test or a
# fuzz target reads can be what an earlier run left.
fresh="$(mktemp -d "${TMPDIR:-/tmp}/orbette-test-run.XXXXXX")"
mkdir -p "$fresh/tmp" "$fresh/home" "$fresh/runtime"
chmod 700 "$fresh/runtime"
fresh_env() {
  export TMPDIR="$fresh/tmp" HOME="$fresh/home" XDG_RUNTIME_DIR="$fresh/runtime"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share" \
         XDG_STATE_HOME="$HOME/.local/state"
}
mkdir -p "$build"
rm -f "$build"/fuzz-build.seconds "$build"/fuzz-runs.seconds "$build"/fuzz.log "$build"/fuzz-build.log

# The fuzz targets are built and then run beside the build and the tests, as the system's idle
# work (SCHED_IDLE): the build leaves cores idle while it configures and links, the tests while
# they wait for child processes, servers and timers, and the fuzzing takes only what they leave.
# (At the lowest nice value it would still take a share: a test woken by its child would wait
# behind a compiler or a fuzz target for the rest of its time slice, and the tests took half as
# long again.)
# Each target fuzzes for a fixed processor time (tools/fuzz.sh), so it does as much here as
# on a processor of its own; what is left when the tests end runs on the whole machine. It
# runs in a process group of its own (job control is on as it starts), which the run's end
# stops whole, compilers and fuzz targets included.
if chrt --idle 0 true 2>/dev/null; then
  idle_work=(chrt --idle 0)
else
  idle_work=(nice -n 19)
fi
set -m
(
  fresh_env
  start=$(date +%s)
  rc=0
  "${idle_work[@]}" "$root/tools/fuzz.sh" -b >"$build/fuzz-build.log" 2>&1 || rc=$?
  echo $(($(date +%s) - start)) >"$build/fuzz-build.seconds"
  if [ $rc -ne 0 ]; then
    cat "$build/fuzz-build.log" >"$build/fuzz.log"
    echo "tools/test.sh: the fuzz build failed (above)" >>"$build/fuzz.log"
    exit $rc
  fi
  start=$(date +%s)
  # An input that waits for a processor behind the tests is no hang: one counts as a hang only
  # after ten minutes here.
  ORBETTE_FUZZ_UNIT_TIMEOUT=600 "${idle_work[@]}" "$root/tools/fuzz.sh" >"$build/fuzz.log" 2>&1 || rc=$?
  echo $(($(date +%s) - start)) >"$build/fuzz-runs.seconds"
  exit $rc
) </dev/null &
fuzz_pid=$!
set +m
groups+=("$fuzz_pid")

stage "configure and build"
"$root/tools/build.sh"

cd "$build"
rm -f ctest-*.log x11-tests.seconds run-command-start.png
jobs="$(nproc)"
status=0

# The tests get the run's own folders (above).
fresh_env

# ctest starts the longest tests first when it knows their times: a fresh build gets
# the times of an earlier run (tools/test-costs.txt, written by tools/test-costs.sh),
# so that the slowest tests do not start last and hold up the end of the run.
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$costs" ] && [ -f "$root/tools/test-costs.txt" ]; then
  mkdir -p "$(dirname "$costs")"
  { cat "$root/tools/test-costs.txt"; echo "---"; } >"$costs"
fi

# The tests labelled x11 run beside the offscreen ones, under a private Xvfb server
# with a small EWMH window manager (window lists, activation, minimising, as a
# desktop has). They are few and spend most of their time waiting for windows.
# The list is read whole first: with pipefail, grep -q closing the pipe early
# could fail ctest and silently pass over the x11 tests.
x11_tests="$(ctest -N -L x11)"
x11_pid=""
if grep -q "Test *#" <<<"$x11_tests"; then
  # Xvfb takes a free display number itself (no race with other servers starting on
  # this machine) and writes it once it takes connections. The tests start once the
  # window manager answers: announced, and taking a new window into its list.
  rm -f xvfb.display
  Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >xvfb.display 2>/dev/null &
  children+=($!)
  display=""
  for _ in $(seq 600); do
    if grep -q '^[0-9][0-9]*$' xvfb.display 2>/dev/null; then display=":$(cat xvfb.display)"; break; fi
    sleep 0.1
  done
  if [ -n "$display" ]; then
    DISPLAY="$display" openbox --sm-disable >openbox.log 2>&1 &
    children+=($!)
  fi
  (
    start=$(date +%s)
    rc=0
    if [ -z "$display" ]; then
      echo "tools/test.sh: Xvfb named no display within 60 s: the x11 tests did not run" >ctest-x11.log
      rc=1
    elif ! DISPLAY="$display" "$build/tests/WaitForWindowManager" 120 >ctest-x11.log 2>&1; then
      echo "tools/test.sh: the window manager (openbox) did not answer: the x11 tests did not run" >>ctest-x11.log
      sed 's/^/openbox: /' openbox.log >>ctest-x11.log
      rc=1
    else
      DISPLAY="$display" QT_QPA_PLATFORM=xcb "$root/tools/run-ctest.sh" -j $(((jobs + 3) / 4)) -L x11 \
        >ctest-x11.log 2>&1 || rc=$?
    fi
    echo $(($(date +%s) - start)) >"$build/x11-tests.seconds"
    exit $rc
  ) &
  x11_pid=$!
  children+=("$x11_pid")
fi

stage "offscreen tests"
QT_QPA_PLATFORM=offscreen "$root/tools/run-ctest.sh" -j "$jobs" -LE x11 2>&1 | tee ctest-offscreen.log ||
  status=1

if [ -n "$x11_pid" ]; then
  stage "x11 tests (what is left)"
  wait "$x11_pid" || status=1
  cat ctest-x11.log
fi

# The program the run command starts, from this very build, as a new user starts it (its
# own home, a copy of the application folder, a small display of its own): its main window
# must show. A screenshot is kept in run-command-start.png.
stage "the program starts"
if ! "$root/tools/check-start.sh" "$build/app" "$build/tests" "$build/run-command-start.png" "$fresh/start"; then
  echo "tools/test.sh: the run command's program did not show its window (above)" >&2
  status=1
fi

# Every fuzz target for a short, fixed processor time under the sanitizers (tools/fuzz.sh
# -t N runs them longer), started beside the tests above.
stage "fuzzing (what is left)"
wait "$fuzz_pid" || status=1
cat "$build/fuzz.log"

if [ $status -ne 0 ]; then
  echo "tools/test.sh: FAILED: a test failed, was skipped or did not run (reasons above)" >&2
fi
exit $status
