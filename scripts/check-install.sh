#!/usr/bin/env bash
# Installs tarnwick into a temporary prefix, builds the example host program
# against the installed tree (CMake package and pkg-config), installs it and
# runs it without LD_LIBRARY_PATH, and runs the installed command line: its
# version, manual page, default dictionary, CJK look-alike groups and font
# list all come from the installed tree.
#   scripts/check-install.sh [BUILD_DIR]     (default build/release)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
jobs=${JOBS:-6}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=OFF
fi
# What the main job (scripts/demo.sh) builds is all that installing needs.
cmake --build "$build" -j "$jobs" --target tarnwick_installable

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
unset LD_LIBRARY_PATH

fail() { echo "check-install: $*" >&2; exit 1; }

sample=$root/examples/samples/char-A.pbm
data=$prefix/share/tarnwick
dict=$data/ascii.dic
for f in "$prefix/bin/tarnwick" "$dict" "$data/digits.dic" "$data/ambiguity-groups.txt" \
         "$data/cjk-ambiguity-groups.txt" "$prefix/share/man/man1/tarnwick.1" \
         "$prefix/include/tarnwick.h"; do
  [ -e "$f" ] || fail "$f was not installed"
done
if [ -f "$root/../shared/data/train-fonts.txt" ] && [ ! -f "$data/train-fonts.txt" ]; then
  fail "$data/train-fonts.txt was not installed"
fi
if [ -f /usr/share/dict/american-english ] && [ ! -f "$data/english.words" ]; then
  fail "$data/english.words (the word list reading prefers words of) was not installed"
fi

# The example lists each character once, the best first: A.
check_example() {
  local what=$1 out=$2
  [ "${out%% *}" = A ] || fail "$what recognized the sample as '${out%%$'\n'*}', expected A"
  local repeated
  repeated=$(cut -d' ' -f1 <<<"$out" | sort | uniq -d)
  [ -z "$repeated" ] || fail "$what lists $repeated more than once"
  echo "$what: $(tr '\n' ' ' <<<"$out")"
}

# The example through find_package(tarnwick), built, installed and run from
# its installed place.
cmake -S "$root/examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/example" >/dev/null
cmake --install "$work/example" --prefix "$work/example-prefix" >/dev/null
check_example "example (CMake package, installed)" "$("$work/example-prefix/bin/recognize" "$dict" "$sample")"

# The same program through the pkg-config one-liner of its comment.
pcdir=$(dirname "$(find "$prefix" -name tarnwick.pc | head -n 1)")
export PKG_CONFIG_PATH=$pcdir
cc "$root/examples/recognize.c" $(pkg-config --cflags --libs tarnwick) \
  -Wl,-rpath,"$(pkg-config --variable=libdir tarnwick)" -o "$work/recognize-pc"
check_example "example (pkg-config)" "$("$work/recognize-pc" "$dict" "$sample")"

# The installed command line, run from a folder unrelated to the sources.
tool=$prefix/bin/tarnwick
cd "$work"
version=$("$tool" --version)
[[ $version == "tarnwick "[0-9]* ]] || fail "tarnwick --version answered '$version'"
out=$("$tool" info ascii)
grep -q "^library: *tarnwick ${version#tarnwick }$" <<<"$out" ||
  fail "tarnwick info does not show the library version"
grep -q "^file: *$dict$" <<<"$out" || fail "tarnwick info ascii does not use $dict"
out=$("$tool" recognize --tsv "$sample")
case "$out" in
  *$'\t'U+0041:*) echo "installed tarnwick:       $out" ;;
  *) fail "installed tarnwick answered '$out'" ;;
esac
if command -v man >/dev/null; then
  out=$(man -l "$prefix/share/man/man1/tarnwick.1" 2>/dev/null)
  grep -q "EXIT STATUS" <<<"$out" || fail "the manual page does not render"
fi
# The look-alike groups of a Japanese dictionary are the CJK ones.
printf '%s\tA\n' "$sample" >labels.tsv
out=$("$tool" -v eval -d ja labels.tsv 2>&1 >/dev/null)
grep -q "groups from $data/cjk-ambiguity-groups.txt" <<<"$out" ||
  fail "eval -d ja does not read the installed CJK groups: $out"
if [ -f "$data/train-fonts.txt" ]; then
  "$tool" render --fonts validation --chars A --em 24 -o render -q ||
    fail "render --fonts does not find the installed font list"
fi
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
  [ "$out" = A ] || fail "the installed Python package answered '$out'"
  echo "Python package:           $out"
fi
echo "check-install: ok"
