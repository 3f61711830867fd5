#!/bin/sh
# Builds and runs the encoding benchmark: Encode of the H.264 and Windows Media groups and a
# preview file, each against ffmpeg's own command for the same outputs (best of runs, with
# their ratios), then one run for the four publishing bandwidths against four runs.
#   ZelvoEncoder/bench/encode_bench.sh [build folder] [seconds] [width] [height] [runs]
# Time it on a quiet machine: the ratios mean little while other work competes for the cores.
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../../build"}
[ $# -gt 0 ] && shift
cmake --build "$build" --target encodebench ZelvoQTHintMovie
ORBETTE_APP_DIR="$build/app" "$build/bench/encodebench" "$@"
