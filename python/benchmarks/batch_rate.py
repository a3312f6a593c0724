#!/usr/bin/python3
"""Glyphs per second: recognize_batch against the C library on the same glyphs.

    tarnwick render --fonts validation --chars '!-~' -o DIR
    PYTHONPATH=build/release/python /usr/bin/python3 python/benchmarks/batch_rate.py \
        DIR/labels.tsv --lib build/release/libtarnwick.so

The C figure calls orec_recognition_more once per glyph (through ctypes,
bitmaps packed beforehand, one candidate asked); the Python figures are
recognize_batch over the whole set, as candidate lists and as arrays, on 1, 2,
4 and 8 threads. Each figure is the best of --repeat runs.
"""

import argparse
import ctypes as C
import os
import time

import numpy as np

import tarnwick


class Image(C.Structure):
    _fields_ = [("address", C.c_void_p), ("bytes_per_row", C.c_int32),
                ("width", C.c_int32), ("height", C.c_int32)]


class Rect(C.Structure):
    _fields_ = [("x", C.c_int32), ("y", C.c_int32), ("width", C.c_int32), ("height", C.c_int32)]


def c_runner(lib_path, dic_path, glyphs):
    """A function that runs the C calls over all glyphs once and returns the seconds."""
    lib = C.CDLL(lib_path)
    lib.odic_base_new.restype = C.c_void_p
    lib.orec_new.restype = C.c_void_p
    lib.orec_new.argtypes = [C.c_void_p, C.c_void_p]
    lib.orec_recognition_more.argtypes = [C.c_void_p, C.POINTER(Image), C.POINTER(Rect),
                                          C.POINTER(C.c_uint16), C.POINTER(C.c_uint16),
                                          C.c_int32, C.c_void_p, C.c_int32]
    base = lib.odic_base_new(dic_path.encode())
    rec = lib.orec_new(base, None)  # lives as long as the process
    packed = []
    for g in glyphs:
        bits = np.packbits(g.astype(bool), axis=1)
        buf = C.create_string_buffer(bits.tobytes(), bits.size)
        packed.append((buf, Image(C.cast(buf, C.c_void_p), bits.shape[1], g.shape[1], g.shape[0]),
                       Rect(0, 0, g.shape[1], g.shape[0])))
    codes, scores = (C.c_uint16 * 64)(), (C.c_uint16 * 64)()
    call = lib.orec_recognition_more

    def run():
        t = time.perf_counter()
        for _, im, r in packed:
            call(rec, im, r, codes, scores, 0, None, 1)
        return time.perf_counter() - t

    return run


def python_runner(rec, glyphs, threads, arrays):
    def run():
        t = time.perf_counter()
        rec.recognize_batch(glyphs, n=1, threads=threads, arrays=arrays)
        return time.perf_counter() - t

    return run


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("labels")
    ap.add_argument("--dict", default="ascii")
    ap.add_argument("--lib", default="build/release/libtarnwick.so")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--limit", type=int, default=0, help="use only the first N glyphs")
    args = ap.parse_args()

    folder = os.path.dirname(os.path.abspath(args.labels))
    paths = [line.split("\t")[0] for line in open(args.labels, encoding="utf-8") if line.strip()]
    if args.limit:
        paths = paths[: args.limit]
    glyphs = [tarnwick.load_glyph(os.path.join(folder, p)) for p in paths]
    dic = tarnwick.Dictionary(args.dict)
    rec = tarnwick.Recognizer(dic)

    # Runs are interleaved, so that a change of load on a shared machine
    # touches every figure alike; each figure is the best of its runs.
    runners = {"C": c_runner(args.lib, dic.path, glyphs)}
    for threads in (1, 2, 4, 8):
        runners[(threads, False)] = python_runner(rec, glyphs, threads, False)
        runners[(threads, True)] = python_runner(rec, glyphs, threads, True)
    best = {k: float("inf") for k in runners}
    for _ in range(args.repeat):
        for k, run in runners.items():
            best[k] = min(best[k], run())
    rate = {k: len(glyphs) / v for k, v in best.items()}
    c = rate["C"]
    print(f"glyphs: {len(glyphs)}  dictionary: {dic.path}")
    print(f"C library, one call per glyph:     {c:9.0f} glyphs/s")
    for threads in (1, 2, 4, 8):
        lists, arrs = rate[(threads, False)], rate[(threads, True)]
        print(f"recognize_batch, {threads} thread(s): lists {lists:9.0f} glyphs/s "
              f"({100 * lists / c:5.1f} % of C), arrays {arrs:9.0f} glyphs/s "
              f"({100 * arrs / c:5.1f} % of C)")


if __name__ == "__main__":
    main()
