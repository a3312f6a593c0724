#!/usr/bin/python3
"""Recognizes glyph images with the tarnwick Python package.

    PYTHONPATH=build/release/python /usr/bin/python3 examples/recognize.py \
        examples/samples/char-*.pbm
    /usr/bin/python3 examples/recognize.py --dict digits --restrict 0-9 IMAGE...

Each image (PBM, PNG, ... anything Pillow reads) holds one glyph, margin
allowed; the best candidates are printed with their scores.
"""

import argparse
import sys

import numpy as np
import tarnwick


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("images", nargs="+", help="glyph images")
    ap.add_argument("-d", "--dict", default="ascii", help="dictionary name or file")
    ap.add_argument("-n", type=int, default=3, help="candidates per glyph")
    ap.add_argument("--restrict", help='characters to choose from, e.g. "0-9A-Z"')
    args = ap.parse_args()

    try:
        rec = tarnwick.Recognizer(tarnwick.Dictionary(args.dict), restrict=args.restrict)
    except tarnwick.Error as e:
        print(f"recognize.py: {e}", file=sys.stderr)
        return 2

    # One glyph at a time...
    status = 0
    glyphs = []
    for path in args.images:
        try:
            glyph = tarnwick.load_glyph(path)
        except tarnwick.GlyphError as e:
            print(f"recognize.py: {e}", file=sys.stderr)
            status = 1
            continue
        glyphs.append(glyph)
        try:
            found = rec.recognize(glyph, n=args.n)
        except tarnwick.NoInkError:
            print(f"{path}: no ink")
            continue
        print(f"{path}: " + "  ".join(f"{c.char!r} {c.score}" for c in found))

    # ... or all of them in one call, over every core, the interpreter lock
    # released; arrays=True gives NumPy arrays of codes and scores instead.
    if glyphs:
        best = rec.recognize_batch(glyphs, n=1)
        text = "".join(c[0].char if c else "?" for c in best)
        print(f"batch of {len(glyphs)}: {text}")
        arrays = rec.recognize_batch(glyphs, n=1, arrays=True)
        print("mean top score:", float(np.mean(arrays.scores[:, 0])))
    return status


if __name__ == "__main__":
    sys.exit(main())
