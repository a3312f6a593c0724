"""Recognizers sent to other processes: multiprocessing and dask.distributed."""

import multiprocessing
import os
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import tarnwick

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "dask_recognize.py"


def _recognize_in_worker(rec, glyph):
    # The dictionary restored from the pickle comes from the process's cache.
    return os.getpid(), id(rec.dictionary), rec.recognize(glyph, n=2)


def test_recognizer_goes_to_worker_processes(rendered, ascii_dic):
    _, samples = rendered
    glyphs = [g for g, _ in samples[:12]]
    for dic in (ascii_dic, ascii_dic.embedded()):
        rec = tarnwick.Recognizer(dic, restrict="A-Z")
        want = [rec.recognize(g, n=2) for g in glyphs]
        ctx = multiprocessing.get_context("spawn")
        with ProcessPoolExecutor(2, mp_context=ctx) as pool:
            got = list(pool.map(_recognize_in_worker, [rec] * len(glyphs), glyphs))
        assert [r for _, _, r in got] == want
        per_process = {}
        for pid, dic_id, _ in got:
            per_process.setdefault(pid, set()).add(dic_id)
        assert all(len(ids) == 1 for ids in per_process.values()), "one load per process"


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    try:
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                           dashboard_address=None, silence_logs=40)
        c = distributed.Client(cluster, timeout="30s")
    except Exception as e:  # no sockets, no fork, ...
        pytest.skip(f"dask.distributed cannot start a local cluster: {e}")
    yield c
    c.close()
    cluster.close()


def test_dask_bag_array_and_column_on_two_worker_processes(client, rendered, ascii_dic):
    import dask.array as da
    import dask.bag as db
    import dask.dataframe as dd
    import pandas as pd

    import tarnwick.dask as td

    labels, samples = rendered
    folder = labels.parent
    paths = [str(folder / line.split("\t")[0]) for line in labels.read_text().splitlines()]
    rec = tarnwick.Recognizer(ascii_dic)
    want = rec.recognize_batch([tarnwick.load_glyph(p) for p in paths], n=2)

    bag = db.from_sequence(paths, npartitions=6)
    assert td.recognize_bag(bag, rec, n=2).compute() == want
    glyph_bag = db.from_sequence([g for g, _ in samples], npartitions=5)
    assert td.recognize_bag(glyph_bag, rec, n=1).compute() == \
        rec.recognize_batch([g for g, _ in samples], n=1)

    h = max(g.shape[0] for g, _ in samples)
    w = max(g.shape[1] for g, _ in samples)
    stack = np.stack([np.pad(g, ((0, h - g.shape[0]), (0, w - g.shape[1]))) for g, _ in samples])
    res = td.recognize_array(da.from_array(stack, chunks=(17, h, w)), rec, n=2).compute()
    arrays = rec.recognize_batch(stack, n=2, arrays=True)
    assert res.shape == (len(samples), 2)
    assert (res["codepoint"] == arrays.codepoints).all() and (res["score"] == arrays.scores).all()

    frame = dd.from_pandas(pd.DataFrame({"path": paths}), npartitions=4)
    top = td.recognize_column(frame["path"], rec).compute()
    assert list(top["char"]) == [c[0].char for c in want]
    assert list(top.index) == list(range(len(paths)))

    # Each worker process loaded the dictionary once, however many tasks it ran.
    loads = client.run(lambda: len(tarnwick._dictionary._cache))
    assert max(loads.values()) == 1 and set(loads.values()) <= {0, 1}


def test_dask_reads_pages_on_the_workers(client, cli, tmp_path):
    import dask.bag as db

    import tarnwick.dask as td

    from conftest import render_line

    texts = ["Many pages read", "on the workers 42"]
    paths = []
    for i, text in enumerate(texts):
        paths.append(str(tmp_path / f"p{i}.png"))
        render_line(cli, text, paths[-1])
    docs = td.read_pages(db.from_sequence(paths, npartitions=2), tarnwick.Reader("ascii")).compute()
    assert [d.text.strip() for d in docs] == texts
    assert [d.source for d in docs] == paths


def test_dask_example_runs_on_two_local_workers(client, rendered):
    labels, _ = rendered
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [str(Path(tarnwick.__file__).resolve().parents[1])] +
        [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]))
    out = subprocess.run([sys.executable, str(EXAMPLE), "--labels", str(labels), "--workers", "2"],
                         capture_output=True, text=True, env=env, timeout=120)
    assert out.returncode == 0, out.stderr
    assert f"glyphs: {len(labels.read_text().splitlines())}" in out.stdout
    assert "top-1:" in out.stdout
