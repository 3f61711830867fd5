#!/usr/bin/env bash
# Installs what is missing, builds, and starts the authoring program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
"$root/tools/build.sh"
exec "${ORBETTE_BUILD_DIR:-$root/build}/app/Orbette" "$@"
