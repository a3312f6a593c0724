#!/usr/bin/env bash
# The main job: builds tarnwick (release preset) when needed, recognizes the
# sample images with the default dictionary and reads a printed line.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ ! -f build/release/CMakeCache.txt ]; then
  cmake --preset release >"$log" 2>&1 || { cat "$log"; exit 1; }
fi
cmake --build build/release -j "${JOBS:-6}" --target tarnwick_cli >"$log" 2>&1 || { cat "$log"; exit 1; }
tool=build/release/tarnwick

echo "== Single characters (default dictionary 'ascii'): character score, best first"
"$tool" recognize -n 3 examples/samples/char-*.pbm
echo
echo "== Digits with the 'digits' dictionary"
"$tool" recognize -d digits -n 3 examples/samples/digit-*.pbm
echo
echo "== A printed line (examples/samples/line.pbm): \"Reading 42 lines, quickly!\""
"$tool" read examples/samples/line.pbm
