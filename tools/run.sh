#!/usr/bin/env bash
# Installs what is missing, builds what the application folder holds (not the tests), and
# starts the authoring program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
"$root/tools/build.sh" app
exec "${ORBETTE_BUILD_DIR:-$root/build}/app/Orbette" "$@"
