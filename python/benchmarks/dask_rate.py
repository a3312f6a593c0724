#!/usr/bin/python3
"""Glyphs per second of tarnwick.dask on a local cluster against worker count.

    tarnwick render --fonts validation --chars '!-~' --degraded 3 -o DIR
    PYTHONPATH=build/release/python /usr/bin/python3 python/benchmarks/dask_rate.py \
        DIR/labels.tsv --workers 1 2 4 8

The glyphs that fit 64 x 64 are stacked into one array, held by the workers
(persisted) before the clock starts, and recognized with recognize_array in
chunks of 2000: the figure is recognition on the cluster, without file
decoding (examples/dask_recognize.py measures reading the files as well).
"""

import argparse
import os
import time

import dask.array as da
import numpy as np
from dask.distributed import Client, LocalCluster, wait

import tarnwick
import tarnwick.dask as td

SIDE = 64


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("labels")
    ap.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4, 8])
    ap.add_argument("--dict", default="ascii")
    args = ap.parse_args()
    folder = os.path.dirname(os.path.abspath(args.labels))
    glyphs = []
    for line in open(args.labels, encoding="utf-8"):
        g = tarnwick.load_glyph(os.path.join(folder, line.split("\t")[0]))
        if g.shape[0] <= SIDE and g.shape[1] <= SIDE:
            glyphs.append(np.pad(g, ((0, SIDE - g.shape[0]), (0, SIDE - g.shape[1]))))
    stack = np.stack(glyphs)
    rec = tarnwick.Recognizer(args.dict)
    print(f"glyphs: {len(stack)}")
    for workers in args.workers:
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            arr = client.persist(da.from_array(stack, chunks=(2000, SIDE, SIDE)))
            wait(arr)
            start = time.perf_counter()
            td.recognize_array(arr, rec).compute()
            seconds = time.perf_counter() - start
        print(f"workers {workers}: {len(stack) / seconds:8.0f} glyphs/s")


if __name__ == "__main__":
    main()
