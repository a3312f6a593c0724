#!/usr/bin/python3
"""Recognizes many glyph images on a Dask cluster with tarnwick.dask.

    PYTHONPATH=build/release/python /usr/bin/python3 examples/dask_recognize.py \
        --labels DIR/labels.tsv --workers 2

DIR comes from `tarnwick render --fonts validation --chars '!-~' -o DIR`
(PBM files and labels.tsv: path, character, ...). Without --labels the
samples in examples/samples are read. By default a LocalCluster of
--workers processes runs here; to use a real cluster, start
`dask scheduler` on one machine and `dask worker tcp://HOST:8786` on each of
the others (each with tarnwick importable and the image files at the same
paths, or send arrays instead of paths), then pass
--scheduler tcp://HOST:8786. Each worker process loads the dictionary once
and keeps one recognizer per thread.
"""

import argparse
import os
import sys
import time

import dask.bag as db
from dask.distributed import Client, LocalCluster

import tarnwick
import tarnwick.dask as td


def read_labels(path):
    """(image path, character) pairs of a labels.tsv; paths relative to it."""
    folder = os.path.dirname(os.path.abspath(path))
    pairs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) >= 2 and cols[0]:
                pairs.append((os.path.join(folder, cols[0]), cols[1]))
    return pairs


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--labels", help="labels.tsv of rendered glyphs")
    ap.add_argument("--dict", default="ascii", help="dictionary name or file")
    ap.add_argument("--workers", type=int, default=2, help="local worker processes")
    ap.add_argument("--threads", type=int, default=1, help="threads per local worker")
    ap.add_argument("--scheduler", help="address of a running scheduler instead of a local one")
    ap.add_argument("--partitions", type=int, default=0, help="bag partitions (0: 4 per thread)")
    ap.add_argument("--embed", action="store_true",
                    help="send the dictionary's bytes (for workers without the file)")
    args = ap.parse_args()

    if args.labels:
        pairs = read_labels(args.labels)
    else:
        here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "samples")
        pairs = [(os.path.join(here, f), "") for f in sorted(os.listdir(here))
                 if f.startswith(("char-", "digit-"))]
    if not pairs:
        print("dask_recognize.py: no glyphs to read", file=sys.stderr)
        return 2

    dic = tarnwick.Dictionary(args.dict)
    rec = tarnwick.Recognizer(dic.embedded() if args.embed else dic)

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=args.threads,
                               processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        threads = sum(client.nthreads().values())
        parts = args.partitions or max(1, min(len(pairs), 4 * threads))
        bag = db.from_sequence([p for p, _ in pairs], npartitions=parts)
        start = time.perf_counter()
        found = td.recognize_bag(bag, rec, n=1).compute()
        seconds = time.perf_counter() - start
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    answers = [c[0].char if c else "" for c in found]
    labelled = [(a, t) for a, (_, t) in zip(answers, pairs) if t]
    print(f"glyphs: {len(pairs)}  threads: {threads}  seconds: {seconds:.2f}  "
          f"glyphs per second: {len(pairs) / seconds:.0f}")
    if labelled:
        right = sum(a == t for a, t in labelled)
        print(f"top-1: {100.0 * right / len(labelled):.2f} % ({right} of {len(labelled)})")
    else:
        print("read: " + "".join(a or "?" for a in answers))
    return 0


if __name__ == "__main__":
    sys.exit(main())
