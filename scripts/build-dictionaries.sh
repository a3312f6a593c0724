#!/usr/bin/env bash
# Rebuilds the default dictionaries data/ascii.dic, data/digits.dic,
# data/hw-digits.dic and data/hash-digits.dic, and the built-in numeral
# dictionary of the command line, from the training part of the shared font
# list (the validation families are never rendered). Fixed seeds: the same
# fonts give the same bytes, on any number of threads (THREADS=N; default
# every processor).
#   scripts/build-dictionaries.sh [BUILD_DIR]     (default build/release)
set -euo pipefail

. "$(dirname "$0")/dictionary-tool.sh" build-dictionaries "${1:-}"
words=/usr/share/dict/american-english

[ -f "$words" ] || { echo "build-dictionaries: word list $words not found (package wamerican)" >&2; exit 1; }

# ascii: the wide-kernel mesh 6 (type 1) with 16 axes, up to eight designs
# (classes) per character, thickened or thinned strokes in 40 % each of the
# degraded copies, and class biases tuned on the calibration fonts counting
# answers within an ambiguity group as right. Designs that the upright
# training faces lack get classes of their own: the italics' single-storey a
# and g sheared upright, and Q with its tail moved into the bowl (Q's tail
# crosses or hangs below the bowl in every training face). (Scan-like copies,
# a third of three, read isolated scanned glyphs better but lines and pages worse with
# the reading layer as tuned, so ascii keeps none. Nor did scan-like copies
# calibrated on clean ones, trimmed signature masks, an em of 20, synthetic
# styles, smaller designs or another ridge read lines and pages better on
# two seeds; trimming a tenth of the masks reads the same with 7 % fewer
# instructions per glyph.)
"$tool" train --fonts train --font-list "$fonts" --chars '!-~' --tag BET --words "$words" \
  --degraded 2 --stroke-prob 0.4 --feature-type 1 --mesh 6 -K 16 --subclasses 8 \
  --upright-italics ag --moved-tails OQ \
  --groups "$root/data/ambiguity-groups.txt" --learn-biases --seed 1 --threads "${THREADS:-0}" -o "$root/data/ascii.dic"
# digits: the full mesh 7 with a 160-value projection, eight degraded copies
# at eight sizes from 20 px, three quarters of them degraded like scans,
# strokes thickened or thinned in half of them each, a quarter given a
# synthetic style (slant, width, stroke contrast); four degraded copies of a
# lighter rendering per glyph and size, two scan-like copies at 16-28 px on
# the light side of a scan, and the digits of 2000 synthetic pen writers.
# Light copies and small scans read broken print better, the pen writers
# read handwriting far better, and together scanned print holds: on three
# training seeds 24 px scanned digits 92.72 -> 93.38 % (mean), handwriting-
# like 99.34 -> 99.26, pen writers 85.3 -> 94.4, the pen check 88.4 -> 93.9,
# at the same instructions per glyph. (2000 pen writers alone read scanned
# print worse, 92.45 -> 91.63 %; 3000 read the pen check 1.5 points better
# and scanned print 0.2 worse; four designs a digit cost 60 % more
# instructions, 16 axes 8 % more for no gain with these copies. What is left
# at 24 px scanned is mostly the light faces' glyphs that the scan erased:
# one in nine keeps less than 60 % of its clean ink.)
"$tool" train --fonts train --font-list "$fonts" --chars '0-9' --numeral \
  --em 20,24,28,32,40,48,64,96 --degraded 8 --stroke-prob 0.5 --scan-share 0.75 --style-share 0.25 \
  --light-copies 4 --small-scans 2 --pen-writers 2000 -P 160 --seed 1 --threads "${THREADS:-0}" \
  -o "$root/data/digits.dic"
sha256sum "$root/data/ascii.dic" "$root/data/digits.dic"

# The handwriting-style gradient digits, the '#' digits and the numeral
# dictionary built into the command line have scripts of their own.
bash "$root/scripts/build-hw-digits.sh" "$build"
bash "$root/scripts/build-hash-digits.sh" "$build"
bash "$root/scripts/build-builtin-digits.sh" "$build"
