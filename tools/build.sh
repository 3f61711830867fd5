#!/usr/bin/env bash
# Configures and builds the suite into build/ (the application folder is build/app), with
# clang, optimised with line tables (RelWithDebInfo); what only the tests use is compiled
# unoptimised. One build serves the run command and the tests alike.
#
#   tools/build.sh            everything: the programs, their tests and benchmarks
#   tools/build.sh app        only what the application folder holds (what the run command starts)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBETTE_BUILD_DIR:-$root/build}"
# A folder configured otherwise before (another compiler or build type) is configured again;
# cmake then starts its cache afresh.
if [ ! -f "$build/build.ninja" ] ||
   ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$build/CMakeCache.txt" 2>/dev/null ||
   ! grep -q '^CMAKE_BUILD_TYPE:STRING=RelWithDebInfo$' "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
