"""Recognition on a Dask cluster.

Helpers that recognize a Dask bag, array or dataframe column of glyphs (2-D
arrays, PIL images or image paths), and read a bag of page images, on the
workers of a ``dask.distributed`` cluster, or of the local scheduler. The recognizer travels to the workers
as a small description: each worker process loads a given dictionary once
and keeps one recognizer per thread, so a task costs only its glyphs.

    >>> from dask.distributed import Client
    >>> import dask.bag as db, tarnwick, tarnwick.dask as td
    >>> client = Client("tcp://scheduler:8786")
    >>> bag = db.from_sequence(paths, npartitions=64)
    >>> td.recognize_bag(bag, tarnwick.Recognizer("ascii")).compute()
"""

from __future__ import annotations

import pickle
import threading

import numpy as np

from ._reader import Document, Reader
from ._recognizer import Candidate, Recognizer

__all__ = ["recognize_bag", "recognize_array", "recognize_column", "read_pages", "RESULT_DTYPE"]

# One candidate in the arrays of recognize_array.
RESULT_DTYPE = np.dtype([("code", np.uint16), ("codepoint", np.uint32), ("score", np.uint16)])


class _Spec:
    """What a worker needs to make the recognizer: its dictionaries (restored
    through the per-process cache) and settings."""

    __slots__ = ("dic", "user", "restrict", "exclude")

    def __init__(self, rec: Recognizer) -> None:
        self.dic = rec._dic
        # A writable user dictionary attaches to one recognizer only: the
        # threads share a read-only copy of its file.
        self.user = rec._user
        if self.user is not None and self.user.writable:
            self.user = pickle.loads(pickle.dumps(self.user))
        self.restrict = tuple(rec._restrict) if rec._restrict is not None else None
        self.exclude = tuple(rec._exclude) if rec._exclude is not None else None

    def __getstate__(self):
        return (self.dic, self.user, self.restrict, self.exclude)

    def __setstate__(self, state):
        self.dic, self.user, self.restrict, self.exclude = state

    def key(self):
        return (id(self.dic), id(self.user), self.restrict, self.exclude)


_local = threading.local()


def _recognizer_for(spec: _Spec) -> Recognizer:
    """The calling thread's recognizer for the spec, made on first use."""
    recs = getattr(_local, "recognizers", None)
    if recs is None:
        recs = _local.recognizers = {}
    key = spec.key()
    entry = recs.get(key)
    if entry is None:
        rec = Recognizer(spec.dic, spec.user, spec.restrict, spec.exclude)
        # The dictionaries are kept with it so that their ids stay theirs.
        entry = recs[key] = (rec, spec.dic, spec.user)
    return entry[0]


def _recognize_items(items, spec: _Spec, n: int, min_score: int) -> list[list[Candidate]]:
    # Image paths are read inside the batch call, without the interpreter lock.
    return _recognizer_for(spec).recognize_batch(list(items), n=n, threads=1,
                                                 min_score=min_score)


def recognize_bag(bag, recognizer: Recognizer, n: int = 1, min_score: int = 0):
    """A bag of candidate lists (best first, empty for a blank glyph), one
    per item of ``bag`` (arrays, PIL images or image paths)."""
    spec = _Spec(recognizer)
    return bag.map_partitions(_recognize_items, spec, n, min_score)


def _recognize_block(block: np.ndarray, spec: _Spec, n: int) -> np.ndarray:
    glyphs = np.ascontiguousarray(block)
    out = np.zeros((glyphs.shape[0], n), dtype=RESULT_DTYPE)
    if glyphs.shape[0] == 0:
        return out
    res = _recognizer_for(spec).recognize_batch(glyphs, n=n, threads=1, arrays=True)
    out["code"], out["codepoint"], out["score"] = res.codes, res.codepoints, res.scores
    return out


def recognize_array(array, recognizer: Recognizer, n: int = 1):
    """For a Dask array of glyphs, shape (glyphs, height, width), bool or
    uint8, an array of shape (glyphs, n) and dtype :data:`RESULT_DTYPE`
    (fields code, codepoint, score; zero past a glyph's last candidate).
    The glyphs are rechunked to whole glyphs per block."""
    import dask.array as da

    if array.ndim != 3:
        raise ValueError("recognize_array: a 3-D array of glyphs (glyphs, height, width)")
    array = array.rechunk({1: -1, 2: -1})
    spec = _Spec(recognizer)
    return da.map_blocks(_recognize_block, array, spec, n, dtype=RESULT_DTYPE,
                         chunks=(array.chunks[0], (n,)), drop_axis=2,
                         meta=np.zeros((0, n), dtype=RESULT_DTYPE))


def _recognize_series(series, spec: _Spec, n: int):
    import pandas as pd

    found = _recognize_items(list(series), spec, n, 0)
    top = [c[0] if c else None for c in found]
    frame = pd.DataFrame({"char": [c.char if c else "" for c in top],
                          "score": np.array([c.score if c else 0 for c in top], dtype=np.int32)},
                         index=series.index)
    if n > 1:
        frame["candidates"] = found
    return frame


def recognize_column(series, recognizer: Recognizer, n: int = 1):
    """For a Dask dataframe column (Series) of glyphs or image paths, a Dask
    dataframe with the same index and columns ``char`` (the best character,
    "" for a blank glyph) and ``score``, plus ``candidates`` (the full lists)
    when n > 1."""
    import pandas as pd

    spec = _Spec(recognizer)
    meta = pd.DataFrame({"char": pd.Series([], dtype=object),
                         "score": pd.Series([], dtype=np.int32)})
    if n > 1:
        meta["candidates"] = pd.Series([], dtype=object)
    return series.map_partitions(_recognize_series, spec, n, meta=meta)


def _reader_for(options: tuple) -> Reader:
    """The calling thread's reader for the options, made on first use."""
    readers = getattr(_local, "readers", None)
    if readers is None:
        readers = _local.readers = {}
    reader = readers.get(options)
    if reader is None:
        reader = readers[options] = Reader(*options)
    return reader


def _read_items(items, options: tuple) -> list[Document]:
    reader = _reader_for(options)
    return [reader.read(x) for x in items]


def read_pages(bag, reader: Reader):
    """A bag of :class:`tarnwick.Document`, one per item of ``bag`` (page
    image paths, arrays or PIL images), read with the reader's set-up; each
    worker thread loads it once."""
    options = reader.__reduce__()[1]
    return bag.map_partitions(_read_items, options)
