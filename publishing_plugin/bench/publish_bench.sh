#!/bin/sh
# Builds and runs the publish benchmark: a project of about 60 seconds made in
# the authoring window and published with the Build button to the emulator,
# then its steps again with ffmpeg, soffice, pdftoppm and curl -T by hand.
#   publishing_plugin/bench/publish_bench.sh [build folder]
# ORBETTE_BENCH_SECONDS sets the project's length.
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../../build"}
cmake --build "$build" --target publishbench
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/publishbench"
