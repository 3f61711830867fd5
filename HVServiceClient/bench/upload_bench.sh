#!/bin/sh
# Builds and runs the upload benchmark: a file posted to the emulator's upload
# page on loopback by the client's transport and by a streaming curl -T.
#   HVServiceClient/bench/upload_bench.sh [build folder] [megabytes] [runs]
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../../build"}
[ $# -gt 0 ] && shift
cmake --build "$build" --target uploadbench
"$build/bench/uploadbench" "$@"
