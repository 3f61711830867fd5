#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/, and runs each for a fixed time. Any crash, hang, leak or undefined
# behaviour fails the run; the input that caused it is left in build-fuzz/findings/<target>/.
#
#   tools/fuzz.sh                 every target, 15 seconds each (what the test command runs)
#   tools/fuzz.sh -t 600          every target, ten minutes each
#   tools/fuzz.sh -t 3600 NAME…   the named targets only
#   tools/fuzz.sh -b              build the targets only
#
# A target's time is processor time: it fuzzes as much when it runs beside other work at a
# low priority (as the test command runs it, beside the tests) as on a processor of its
# own, and only takes longer. It is then asked to end (SIGUSR1: libFuzzer finishes the input
# in hand, prints its statistics and makes its checks at exit, as at the end of a timed
# run). A guard far above the time it should take ends it in any case.
#
# New inputs the fuzzer finds go to build-fuzz/work/<target>/, not into the repository;
# copy the interesting ones to fuzz/corpus/<target>/ by hand. Inputs that made a target
# fail belong, once fixed, in fuzz/regressions/<target>/, where the normal tests run them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBETTE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds=15
jobs="${ORBETTE_FUZZ_JOBS:-$(nproc)}"
build_only=0
# How long one input may take before it counts as a hang. libFuzzer measures it in wall time:
# beside other work at the lowest priority (as the test command runs the fuzzing) an input may
# wait for a processor far longer than it runs, so the test command gives a longer time.
unit_timeout="${ORBETTE_FUZZ_UNIT_TIMEOUT:-20}"
while getopts "t:j:b" opt; do
  case $opt in
    t) seconds="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    b) build_only=1 ;;
    *) echo "usage: $0 [-b] [-t seconds] [-j parallel] [target…]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

# -O1 with line tables only: enough optimisation for the fuzzers, the reports keep
# their file and line, and it compiles faster than -O2 with full debug information.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_COMPILER=clang++ -DORBETTE_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target fuzzers -j "$(nproc)"
[ $build_only -eq 1 ] && exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every target has its seed inputs under fuzz/corpus/; a program without them is what
  # an earlier build left of a target since removed.
  for exe in "$build"/fuzz/*; do
    [ -x "$exe" ] && [ -f "$exe" ] && [ -d "$root/fuzz/corpus/$(basename "$exe")" ] &&
      targets+=("$(basename "$exe")")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "tools/fuzz.sh: no fuzz targets built" >&2; exit 1; }

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen

run_one() {
  local name="$1"
  local work="$build/work/$name" findings="$build/findings/$name" log="$build/logs/$name.log"
  mkdir -p "$work" "$findings" "$build/logs"
  local dict=()
  [ -f "$root/fuzz/dict/$name.dict" ] && dict=(-dict="$root/fuzz/dict/$name.dict")
  local regressions=()
  [ -d "$root/fuzz/regressions/$name" ] && regressions=("$root/fuzz/regressions/$name")
  local tick budget guard
  tick=$(getconf CLK_TCK)
  budget=$((seconds * tick))
  guard=$((seconds * 40 + 600))
  "$build/fuzz/$name" -max_total_time="$guard" -timeout="$unit_timeout" -rss_limit_mb=2560 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" \
       "$work" "$root/fuzz/corpus/$name" "${regressions[@]}" >"$log" 2>&1 &
  local pid=$! stat rest used=0
  # The processor time it has taken, its ended children's included (a reader that runs a
  # program), from /proc/<pid>/stat: the 14th to 17th fields, the 12th to 15th after the
  # name's closing parenthesis.
  while stat="$(cat "/proc/$pid/stat" 2>/dev/null)"; do
    rest="${stat##*) }"
    read -r -a fields <<<"$rest"
    [ "${fields[0]}" = Z ] && break
    used=$((fields[11] + fields[12] + fields[13] + fields[14]))
    if [ "$used" -ge "$budget" ]; then
      kill -USR1 "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.5
  done
  local rc=0
  wait "$pid" || rc=$?
  local runs
  runs="$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
  if [ $rc -eq 0 ] && [ "$used" -ge "$budget" ]; then
    echo "fuzz $name: no finding in ${seconds}s of processor time ($runs runs)"
  elif [ $rc -eq 0 ]; then
    echo "fuzz $name: FAILED: it ended after $((used / tick))s of processor time, not ${seconds}s (log: $log)" >&2
    tail -n 20 "$log" >&2
    return 1
  else
    echo "fuzz $name: FAILED (log: $log, input: $findings/)" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
}
export -f run_one
export build root seconds

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || status=1
if [ $status -ne 0 ]; then
  echo "tools/fuzz.sh: FAILED: a fuzz target found a fault (see above)" >&2
fi
exit $status
