#!/usr/bin/env bash
# Proves that every file includes what it uses: compiles each of the suite's files (or the
# files named) as the build does, but alone (not in its unity batch) and without the
# precompiled header, checking only that it compiles (clang -fsyntax-only). A file that uses
# something it does not include fails here even where the build, which gives every file the
# header and the files before it in its batch, compiles it.
#
#   tools/check-includes.sh                 every file of the build (build/, tools/build.sh)
#   tools/check-includes.sh FILE...         the named files only
#   tools/check-includes.sh --changed REF   the files changed since REF (git), and the files
#                                           that include a changed header
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBETTE_BUILD_DIR:-$root/build}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tools/check-includes.sh: no $build/compile_commands.json: run tools/build.sh first" >&2
  exit 2
fi

files=()
if [ "${1:-}" = "--changed" ]; then
  [ $# -eq 2 ] || { echo "usage: $0 [--changed REF | FILE...]" >&2; exit 2; }
  mapfile -t changed < <(git -C "$root" diff --name-only --diff-filter=d "$2" -- '*.cpp' '*.h')
  [ ${#changed[@]} -gt 0 ] || { echo "tools/check-includes.sh: no file changed since $2"; exit 0; }
  for f in "${changed[@]}"; do
    case "$f" in
      *.cpp) files+=("$root/$f") ;;
      *.h) # Every file that includes the header by its name.
           mapfile -t users < <(git -C "$root" grep -l -F "#include \"$(basename "$f")\"" -- '*.cpp' || true)
           for u in "${users[@]}"; do files+=("$root/$u"); done ;;
    esac
  done
else
  for f in "$@"; do files+=("$(realpath "$f")"); done
fi

python3 - "$build/compile_commands.json" "${files[@]}" <<'EOF' >"$build/check-includes.commands"
import json, re, shlex, sys
entries = json.load(open(sys.argv[1]))
wanted = set(sys.argv[2:])
seen = set()

def files_of(entry):
    """The suite's files an entry compiles: a batch of a unity build names each of its files."""
    if "/CMakeFiles/" in entry["file"] and "/Unity/unity_" in entry["file"]:
        with open(entry["file"]) as batch:
            return re.findall(r'^#include "([^"]+)"', batch.read(), re.M)
    return [entry["file"]]

for e in entries:
    command = e["command"]
    if "-emit-pch" in command:
        continue
    command = re.sub(r" -Xclang -include-pch -Xclang \S+ -Xclang -include -Xclang \S+", "", command)
    command = re.sub(r" -o \S+", "", command).replace(" -c ", " -fsyntax-only ")
    for f in files_of(e):
        if f in seen or (wanted and f not in wanted):
            continue
        # Generated files (moc's) compile what their headers include.
        if "/build" in f and "_autogen/" in f:
            continue
        seen.add(f)
        print("cd " + shlex.quote(e["directory"]) + " && " + command.replace(e["file"], f))
EOF
count=$(wc -l <"$build/check-includes.commands")
echo "tools/check-includes.sh: compiling $count files without the precompiled header"
failed="$build/check-includes.failed"
: >"$failed"
# Each failing file is named with the compiler's first errors.
tr '\n' '\0' <"$build/check-includes.commands" |
  xargs -0 -P "$(nproc)" -I{} bash -c 'out=$(eval "$1" 2>&1) || { printf "%s\n" "$out" | grep -m3 "error:" >>"$2"; }' _ {} "$failed"
if [ -s "$failed" ]; then
  cat "$failed" >&2
  echo "tools/check-includes.sh: FAILED: files that do not include what they use (above)" >&2
  exit 1
fi
echo "tools/check-includes.sh: every file includes what it uses"
