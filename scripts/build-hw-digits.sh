#!/usr/bin/env bash
# Rebuilds data/hw-digits.dic, the handwriting-style gradient dictionary of
# the digits 0-9 (method %), from the training part of the shared font list
# (the validation families are never rendered): print-like and
# handwriting-like degraded renderings with elastic distortions at eight em
# sizes from 20 to 96 pixels (the in-between sizes carry the designs better
# over to the sizes and fonts that training never saw), up to five
# designs per digit; a stronger ridge before the discriminant analysis and
# each design's covariance shrunk 30 % toward the pooled one, which carry
# the designs better over to fonts that training never saw. Half of the
# print-like copies are degraded like scans, and 2000 synthetic pen writers
# add their digits (a handwriting data set is never used): thin ballpoints
# and broad round or flat nibs, pen lifts, stroke ends that run on or stop
# short, half of the pages scanned, a tenth of the digits on a form's box
# line. Fixed seeds: the same fonts give the same bytes, on any number of
# threads (THREADS=N; default every processor).
#   scripts/build-hw-digits.sh [BUILD_DIR]     (default build/release)
set -euo pipefail

. "$(dirname "$0")/dictionary-tool.sh" build-hw-digits "${1:-}"


"$tool" train --fonts train --font-list "$fonts" --chars '0-9' --format grad \
  --em 20,24,28,32,40,48,64,96 --degraded 2 --handwriting-copies 8 --grad-subclasses 5 --grad-ridge 0.5 --grad-pool 0.3 --seed 1 \
  --scan-share 0.5 --pen-writers 2000 --threads "${THREADS:-0}" \
  -o "$root/data/hw-digits.dic"
sha256sum "$root/data/hw-digits.dic"
