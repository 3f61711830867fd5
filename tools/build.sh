#!/usr/bin/env bash
# Configures and builds the suite into build/ (the application folder is build/app).
#
#   tools/build.sh            everything: the programs, their tests and benchmarks
#   tools/build.sh app        only what the application folder holds (what the run command starts)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBETTE_BUILD_DIR:-$root/build}"
# RelWithDebInfo (the default) for the program; the test command asks for "Check",
# built with clang, unoptimised and without debug information, which compiles fastest.
type="${ORBETTE_BUILD_TYPE:-RelWithDebInfo}"
if [ ! -f "$build/build.ninja" ]; then
  compiler=()
  [ "$type" = Check ] && compiler=(-DCMAKE_CXX_COMPILER=clang++)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${compiler[@]}" >/dev/null
fi
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
