#!/usr/bin/env bash
# Rebuilds data/hash-digits.dic, a generation-6 numeral dictionary of the
# digits 0-9 of method '#' (the sixteen-direction features, 576 values),
# from the training part of the shared font list (the validation families
# are never rendered): six print-like degraded copies per glyph, half of
# them degraded like scans, at eight sizes, up to four designs per digit,
# twelve axes per class. The settings were chosen on the calibration fonts. Fixed seeds: the same fonts give the
# same bytes.
#   scripts/build-hash-digits.sh [BUILD_DIR]     (default build/release)
set -euo pipefail

. "$(dirname "$0")/dictionary-tool.sh" build-hash-digits "${1:-}"


"$tool" train --fonts train --font-list "$fonts" --chars '0-9' --format hash --numeral \
  --em 20,24,28,32,40,48,64,96 --degraded 6 --hash-axes 12 --hash-subclasses 4 --seed 1 --scan-share 0.5 \
  -o "$root/data/hash-digits.dic"
sha256sum "$root/data/hash-digits.dic"
