#!/usr/bin/env bash
# Installs tarnwick into a temporary prefix, builds the example host program
# against the installed tree (CMake package and pkg-config) and runs it and
# the installed command line on a sample image.
#   scripts/check-install.sh [BUILD_DIR]     (default build/release)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
jobs=${JOBS:-6}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=OFF
fi
cmake --build "$build" -j "$jobs" --target tarnwick tarnwick_cli
if grep -q '^TARNWICK_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake --build "$build" -j "$jobs" --target tarnwick_python
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

sample=$root/examples/samples/char-A.pbm
dict=$prefix/share/tarnwick/ascii.dic
for f in "$prefix/bin/tarnwick" "$dict" "$prefix/share/tarnwick/digits.dic" \
         "$prefix/share/tarnwick/ambiguity-groups.txt" "$prefix/include/tarnwick.h"; do
  [ -e "$f" ] || { echo "check-install: $f was not installed" >&2; exit 1; }
done

expect_a() {  # the first line of the example's output starts with the character
  local what=$1 out=$2
  if [ "${out%% *}" != "A" ]; then
    echo "check-install: $what recognized the sample as '${out%%$'\n'*}', expected A" >&2
    exit 1
  fi
}

# The example through find_package(tarnwick).
cmake -S "$root/examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/example" >/dev/null
out=$("$work/example/recognize" "$dict" "$sample")
expect_a "the CMake-built example" "$out"
echo "example (CMake package):  ${out%%$'\n'*}"

# The same program through the pkg-config one-liner.
pcdir=$(dirname "$(find "$prefix" -name tarnwick.pc | head -n 1)")
export PKG_CONFIG_PATH=$pcdir
cc "$root/examples/recognize.c" $(pkg-config --cflags --libs tarnwick) -o "$work/recognize-pc"
out=$(LD_LIBRARY_PATH="$(pkg-config --variable=libdir tarnwick)" "$work/recognize-pc" "$dict" "$sample")
expect_a "the pkg-config-built example" "$out"
echo "example (pkg-config):     ${out%%$'\n'*}"

# The installed command line finds its default dictionary in the installed tree.
out=$("$prefix/bin/tarnwick" recognize --tsv "$sample")
case "$out" in
  *$'\t'U+0041:*) echo "installed tarnwick:       $out" ;;
  *) echo "check-install: installed tarnwick answered '$out'" >&2; exit 1 ;;
esac
# The installed Python package, run by Debian's interpreter from outside the
# source tree, finds the installed dictionaries beside it.
if [ -d "$build/python/tarnwick" ]; then
  site=$(find "$prefix" -type d -name tarnwick -path '*-packages/*' | head -n 1)
  [ -n "$site" ] || { echo "check-install: the Python package was not installed" >&2; exit 1; }
  out=$(cd "$work" && PYTHONPATH=$(dirname "$site") /usr/bin/python3 -c '
import sys, tarnwick
d = tarnwick.Dictionary("ascii")
assert d.path.startswith(sys.argv[1]), d.path
print(tarnwick.Recognizer(d).recognize(tarnwick.load_glyph(sys.argv[2]), n=1)[0].char)' \
    "$prefix" "$sample")
  expect_a "the installed Python package" "$out"
  echo "Python package:           $out"
fi
echo "check-install: ok"
