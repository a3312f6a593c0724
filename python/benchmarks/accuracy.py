#!/usr/bin/python3
"""Top-1 and top-5 of the Python package on labelled glyphs, to set beside
`tarnwick eval` on the same labels.tsv (glyphs given with their margin).

    tarnwick render --fonts validation --chars '!-~' -o DIR
    PYTHONPATH=build/release/python /usr/bin/python3 python/benchmarks/accuracy.py DIR/labels.tsv
    build/release/tarnwick eval -d ascii DIR/labels.tsv
"""

import argparse
import os

import numpy as np

import tarnwick


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("labels")
    ap.add_argument("--dict", default="ascii")
    ap.add_argument("--margin", type=int, default=0,
                    help="white pixels added around each glyph before recognition")
    args = ap.parse_args()
    folder = os.path.dirname(os.path.abspath(args.labels))
    rows = [line.rstrip("\n").split("\t") for line in open(args.labels, encoding="utf-8")]
    rows = [r for r in rows if len(r) >= 2 and r[0]]
    glyphs = [np.pad(tarnwick.load_glyph(os.path.join(folder, r[0])), args.margin) for r in rows]
    found = tarnwick.Recognizer(args.dict).recognize_batch(glyphs, n=10)
    top1 = sum(bool(f) and f[0].char == r[1] for f, r in zip(found, rows))
    top5 = sum(r[1] in [c.char for c in f[:5]] for f, r in zip(found, rows))
    top10 = sum(r[1] in [c.char for c in f] for f, r in zip(found, rows))
    n = len(rows)
    for name, k in (("top-1", top1), ("top-5", top5), ("top-10", top10)):
        print(f"{name + ':':8} {100.0 * k / n:7.2f} %  ({k} of {n})")
    print(f"no result: {sum(not f for f in found)}")


if __name__ == "__main__":
    main()
