#!/bin/sh
# Builds and runs the encoding benchmark: one run for the four publishing bandwidths
# against four separate runs. Arguments go to the benchmark: [seconds] [width] [height].
#   ZelvoEncoder/bench/encode_bench.sh [build folder] [seconds] [width] [height]
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../../build"}
[ $# -gt 0 ] && shift
cmake --build "$build" --target encodebench ZelvoQTHintMovie
ORBETTE_APP_DIR="$build/app" "$build/bench/encodebench" "$@"
