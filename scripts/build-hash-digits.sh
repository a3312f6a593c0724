#!/usr/bin/env bash
# Rebuilds data/hash-digits.dic, a generation-6 numeral dictionary of the
# digits 0-9 of method '#' (the sixteen-direction features, 576 values),
# from the training part of the shared font list (the validation families
# are never rendered): six print-like degraded copies per glyph at eight
# sizes, up to four designs per digit, twelve axes per class. The settings
# were chosen on the calibration fonts. Fixed seeds: the same fonts give the
# same bytes.
#   scripts/build-hash-digits.sh [BUILD_DIR]     (default build/release)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
fonts=${FONT_LIST:-$root/../shared/data/train-fonts.txt}

[ -f "$fonts" ] || { echo "build-hash-digits: font list $fonts not found" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j "${JOBS:-6}" --target tarnwick_cli
tool=$build/tarnwick

"$tool" train --fonts train --font-list "$fonts" --chars '0-9' --format hash --numeral \
  --em 20,24,28,32,40,48,64,96 --degraded 6 --hash-axes 12 --hash-subclasses 4 --seed 1 \
  -o "$root/data/hash-digits.dic"
sha256sum "$root/data/hash-digits.dic"
