#!/usr/bin/env bash
# The main job: installs the packages the build needs when some are missing,
# builds tarnwick (release preset: the shared library, the command line and
# its manual page, so that `cmake --install build/release` works next),
# recognizes the sample images with the default dictionary and reads a
# printed line.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh --demo
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ ! -f build/release/CMakeCache.txt ]; then
  echo "== Configuring (cmake --preset release)"
  cmake --preset release >"$log" 2>&1 || { cat "$log"; exit 1; }
fi
echo "== Building the library and the command line (build/release)"
cmake --build build/release -j "${JOBS:-6}" --target tarnwick_installable \
  >"$log" 2>&1 || { cat "$log"; exit 1; }
tool=build/release/tarnwick
echo

echo "== Single characters (default dictionary 'ascii'): character score, best first"
"$tool" recognize -n 3 examples/samples/char-*.pbm
echo
echo "== Digits with the 'digits' dictionary"
"$tool" recognize -d digits -n 3 examples/samples/digit-*.pbm
echo
echo "== A printed line (examples/samples/line.pbm): \"Reading 42 lines, quickly!\""
"$tool" read examples/samples/line.pbm
echo
echo "Install with: cmake --install build/release --prefix PREFIX"
