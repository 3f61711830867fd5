#!/usr/bin/env bash
# Starts the authoring program of an application folder as a new user's first start does and
# checks that its main window shows: a home of its own, a copy of the folder (the first start
# writes its settings there), a display of its own at a small screen size with a window
# manager. The first start's settings dialog is accepted with Return, as a user would. The
# program is then ended as the desktop ends it (SIGTERM) and must be gone within 30 seconds.
#
#   tools/check-start.sh APP_DIR TEST_TOOLS_DIR SCREENSHOT WORK_DIR
#
# TEST_TOOLS_DIR holds WaitForWindowManager and WaitForProgramWindow (the test build's tests/).
# WORK_DIR must not exist; it is removed at the end.
set -uo pipefail
app="$1" tools="$2" shot="$3" work="$4"

mkdir "$work" || exit 1
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

cp -a "$app" "$work/app" || exit 1
mkdir -p "$work/home" "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"

Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/display" 2>/dev/null &
pids+=($!)
display=""
for _ in $(seq 600); do
  if grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; then display=":$(cat "$work/display")"; break; fi
  sleep 0.1
done
[ -n "$display" ] || { echo "check-start: Xvfb named no display within 60 s" >&2; exit 1; }
export DISPLAY="$display"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
"$tools/WaitForWindowManager" 120 || exit 1

env HOME="$work/home" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" \
    QT_QPA_PLATFORM=xcb "$work/app/Orbette" >"$work/orbette.log" 2>&1 &
program=$!
pids+=("$program")

status=0
if ! "$tools/WaitForProgramWindow" "$program" Orbette 180 "Orbette Settings"; then
  status=1
fi
sleep 1
ffmpeg -nostdin -loglevel error -y -f x11grab -i "$display" -frames:v 1 "$shot" || true
echo "check-start: screenshot in $shot"

if kill -TERM "$program" 2>/dev/null; then
  for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then
    echo "check-start: Orbette did not end within 30 s of SIGTERM" >&2
    kill -KILL "$program" 2>/dev/null
    status=1
  fi
fi
if [ $status -ne 0 ]; then
  echo "check-start: what Orbette printed:" >&2
  sed 's/^/  /' "$work/orbette.log" >&2
fi
exit $status
