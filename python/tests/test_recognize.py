import os
import pickle
import re
import subprocess
import threading
import time

import numpy as np
import pytest
from PIL import Image, ImageDraw, ImageFont

import tarnwick
from conftest import FONT, glyph_of


def test_accuracy_equals_the_command_lines_eval(cli, rendered, rec):
    labels, samples = rendered
    out = subprocess.run([cli, "eval", "-d", "ascii", str(labels)], check=True,
                         capture_output=True, text=True).stdout
    right, total = map(int, re.search(r"top-1:.*\((\d+) of (\d+)\)", out).groups())
    found = rec.recognize_batch([g for g, _ in samples], n=1)
    assert total == len(samples)
    assert sum(bool(f) and f[0].char == c for f, (_, c) in zip(found, samples)) == right
    assert right >= 0.8 * total  # l, I, 1, O, 0 and the like without context


def test_candidates_are_one_per_character_best_first(rendered, rec):
    _, samples = rendered
    for g, char in samples[::7]:
        found = rec.recognize(g, n=10)
        assert 5 <= len(found) <= 10
        assert len({c.char for c in found}) == len(found), "designs of one character are merged"
        assert [c.score for c in found] == sorted((c.score for c in found), reverse=True)
        assert all(isinstance(c, tarnwick.Candidate) and c.code == ord(c.char) for c in found)
    g = glyph_of(samples, "A")
    strong = rec.recognize(g, n=10, min_score=5000)
    assert strong and all(c.score >= 5000 for c in strong)
    assert rec.recognize(g, n=1)[0].char == "A"


def test_glyph_forms_give_one_answer(rendered, rec):
    _, samples = rendered
    g = glyph_of(samples, "g")
    want = rec.recognize(g)
    forms = {
        "uint8 mask": g.astype(np.uint8) * 200,
        "uint8 gray": np.where(g, 40, 210).astype(np.uint8) + (np.arange(g.shape[1]) % 3).astype(np.uint8),
        "uint8 gray, light on dark": np.where(g, 230, 20).astype(np.uint8) + (np.arange(g.shape[1]) % 2).astype(np.uint8),
        "fortran order": np.asfortranarray(g),
        "strided view": np.repeat(g, 2, axis=1)[:, ::2],
        "flipped twice": g[::-1, ::-1][::-1, ::-1],
        "PIL mode 1": Image.fromarray(~g),
        "PIL mode L": Image.fromarray(np.where(g, 0, 255).astype(np.uint8)),
        "PIL mode L, light on dark": Image.fromarray(np.where(g, 255, 0).astype(np.uint8)),
        "PIL mode RGB": Image.fromarray(np.where(g, 0, 255).astype(np.uint8)).convert("RGB"),
        "wide margin": np.pad(g, ((30, 5), (0, 50))),
    }
    for name, form in forms.items():
        assert rec.recognize(form) == want, name


def test_any_size_is_scaled_into_the_engines_range(rec):
    if not os.path.exists(FONT):
        pytest.skip(f"font not installed: {FONT}")
    canvas = Image.new("L", (520, 520), 255)
    ImageDraw.Draw(canvas).text((40, 0), "R", font=ImageFont.truetype(FONT, 480), fill=0)
    big = np.asarray(canvas) < 128
    rows = np.flatnonzero(big.any(axis=1))
    assert rows[-1] - rows[0] > 266
    assert rec.recognize(big)[0].char == "R"
    tiny = np.zeros((3, 3), dtype=bool)
    tiny[1, :] = True
    assert rec.recognize(tiny)  # scaled up, answered


def test_rect_selects_part_of_the_array_and_is_checked(rendered, rec):
    _, samples = rendered
    a, b = glyph_of(samples, "A"), glyph_of(samples, "7")
    h = max(a.shape[0], b.shape[0])
    pair = np.hstack([np.pad(a, ((0, h - a.shape[0]), (0, 0))),
                      np.pad(b, ((0, h - b.shape[0]), (0, 0)))])
    assert rec.recognize(pair, rect=(a.shape[1], 0, b.shape[1], h))[0].char == "7"
    assert rec.recognize(pair, rect=(0, 0, a.shape[1], h))[0].char == "A"
    for rect, status in [((0, 0, pair.shape[1] + 1, h), 40503), ((-1, 0, 5, 5), 40500),
                         ((0, 0, 0, 5), 40500)]:
        with pytest.raises(tarnwick.RecognitionError) as e:
            rec.recognize(pair, rect=rect)
        assert e.value.status == status


def test_bad_glyphs_raise_and_never_crash(rec):
    huge = np.lib.stride_tricks.as_strided(np.zeros(1, np.uint8), (40000, 40000), (0, 0))
    cases = [
        np.zeros((8, 8), np.float32), np.zeros((8, 8), np.int16), np.zeros(8, bool),
        np.zeros((2, 8, 8), bool), np.zeros((0, 8), bool), np.zeros((8, 0), np.uint8),
        huge, "glyph", None, [[1, 0], [0, 1]],
    ]
    for bad in cases:
        with pytest.raises(tarnwick.GlyphError):
            rec.recognize(bad)
    with pytest.raises(tarnwick.NoInkError) as e:
        rec.recognize(np.zeros((20, 20), bool))
    assert e.value.status == 40509 and "no ink" in str(e.value)
    for n in (0, 65):
        with pytest.raises(tarnwick.RecognitionError):
            rec.recognize(np.ones((9, 9), bool), n=n)


def test_restriction_and_exclusion(rendered, rec):
    _, samples = rendered
    o = glyph_of(samples, "O")
    assert rec.recognize(o)[0].char == "O"
    with rec.restricted("0-9") as r:
        assert r is rec and rec.restriction == "0123456789"
        assert all(c.char.isdigit() for c in rec.recognize(o, n=10))
        with rec.restricted(["Q"]):
            assert [c.char for c in rec.recognize(o, n=3)] == ["Q"]
        assert rec.recognize(o)[0].char == "0"
    assert rec.restriction is None and rec.recognize(o)[0].char == "O"
    with pytest.raises(tarnwick.RestrictionError):
        rec.restrict("あ")  # no code in the dictionary's code set
    with pytest.raises(tarnwick.RestrictionError) as e:
        rec.restrict("\u00e9")  # a Latin-1 letter the ascii dictionary lacks
    assert e.value.status == 50507
    assert rec.recognize(o)[0].char == "O", "a refused restriction changes nothing"
    assert tarnwick.expand_chars("+-/a-c-") == ["+", ",", "-", ".", "/", "a", "b", "c", "-"]
    ex = tarnwick.Recognizer("ascii", exclude="O0")
    assert {"O", "0"}.isdisjoint(c.char for c in ex.recognize(o, n=10))
    with pytest.raises(tarnwick.RecognitionError):
        ex.exclude("abcdefghi")


def test_batch_gives_the_lists_of_recognize(rendered, rec):
    _, samples = rendered
    glyphs = [g for g, _ in samples] + [np.zeros((10, 10), bool)]
    want = [rec.recognize(g, n=3) for g in glyphs[:-1]] + [[]]
    for threads in (1, 2, 8, 0):
        assert rec.recognize_batch(glyphs, n=3, threads=threads) == want
    arrays = rec.recognize_batch(glyphs, n=3, arrays=True)
    assert arrays.codes.shape == arrays.scores.shape == (len(glyphs), 3)
    assert list(arrays.statuses[-2:]) == [0, 40509]
    for i, cands in enumerate(want):
        assert [chr(c) for c in arrays.codepoints[i] if c] == [c.char for c in cands]
        assert list(arrays.scores[i][: len(cands)]) == [c.score for c in cands]
    # A 3-D stack gives the same answers as the list of its slices.
    h = max(g.shape[0] for g in glyphs)
    w = max(g.shape[1] for g in glyphs)
    stack = np.stack([np.pad(g, ((0, h - g.shape[0]), (0, w - g.shape[1]))) for g in glyphs])
    assert rec.recognize_batch(stack, n=3) == want
    assert rec.recognize_batch([], n=1) == []


def test_batch_refuses_bad_input(rec):
    for bad in ([np.ones((9, 9), bool), "x"], [np.ones((9, 9), np.float64)], np.ones((9, 9), bool),
                "glyphs", 42):
        with pytest.raises(tarnwick.GlyphError):
            rec.recognize_batch(bad)
    with pytest.raises(tarnwick.RecognitionError):
        rec.recognize_batch([np.ones((9, 9), bool)], threads=-1)


def test_threads_share_a_recognizer_safely(rendered, rec):
    _, samples = rendered
    glyphs = [g for g, _ in samples]
    want = rec.recognize_batch(glyphs, n=2, threads=1)
    results, errors = [], []

    def work():
        try:
            for _ in range(3):
                results.append(rec.recognize_batch(glyphs, n=2, threads=2) == want)
                results.append(rec.recognize(glyphs[5], n=2) == want[5])
        except Exception as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and all(results) and len(results) == 24


def test_recognizer_pickles_with_its_settings_and_closes(rendered, ascii_dic):
    _, samples = rendered
    o = glyph_of(samples, "O")
    r = tarnwick.Recognizer(ascii_dic, restrict="0-9", exclude="8")
    copy = pickle.loads(pickle.dumps(r))
    assert copy.restriction == "0123456789"
    assert copy.recognize(o, n=5) == r.recognize(o, n=5)
    assert "8" not in [c.char for c in copy.recognize(o, n=10)]
    r.close()
    with pytest.raises(tarnwick.RecognitionError, match="closed"):
        r.recognize(o)


def test_binarize_finds_ink_of_gray_pages_and_refuses_bad_input():
    page = np.full((60, 200), 220, np.uint8)
    page[:, 100:] = 120                      # uneven light: a darker right half
    page[20:40, 20:30] = 30
    page[20:40, 150:160] = 10
    ink = tarnwick.binarize(page)
    assert ink.dtype == bool and ink.shape == page.shape
    assert ink[25, 25] and ink[25, 155] and not ink[5, 50] and not ink[5, 180]
    assert tarnwick.binarize(Image.fromarray(page))[25, 25]
    assert not tarnwick.binarize(np.full((30, 30), 255, np.uint8)).any(), "blank stays blank"
    fixed = tarnwick.binarize(page, threshold=200, method="global")
    assert fixed[5, 180] and not fixed[5, 50]
    assert tarnwick.binarize(255 - page, invert=True)[25, 25]
    for bad, kw in [(np.zeros((5, 5), bool), {}), (page, {"threshold": 300}),
                    (page, {"method": "magic"}), ("page", {}), (np.zeros((0, 5), np.uint8), {})]:
        with pytest.raises(tarnwick.GlyphError):
            tarnwick.binarize(bad, **kw)


def test_image_paths_are_read_and_bad_files_named(rendered, rec, tmp_path):
    labels, samples = rendered
    paths = [str(labels.parent / line.split("\t")[0]) for line in labels.read_text().splitlines()]
    # Every file the renderer wrote reads back as its glyph (without the margin).
    assert rec.recognize_batch(paths, n=2) == rec.recognize_batch([g for g, _ in samples], n=2)
    assert rec.recognize(paths[3]) == rec.recognize(samples[3][0])
    broken = tmp_path / "broken.png"
    broken.write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 20)
    for bad in (broken, tmp_path / "missing.pbm"):
        with pytest.raises(tarnwick.GlyphError, match=bad.name):
            rec.recognize(bad)


def test_batch_releases_the_interpreter_lock(rendered, rec):
    _, samples = rendered
    glyphs = [g for g, _ in samples] * 200
    done = threading.Event()
    took = []

    def work():
        start = time.perf_counter()
        rec.recognize_batch(glyphs, n=1, threads=1)
        took.append(time.perf_counter() - start)
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    longest, last = 0.0, time.perf_counter()
    while not done.is_set():  # this thread keeps running while the batch does
        now = time.perf_counter()
        longest, last = max(longest, now - last), now
    worker.join()
    # Held through the batch, the lock would stall this thread for all of it.
    assert longest < took[0] / 2, (longest, took[0])


def test_recognizers_over_one_dictionary_come_and_go_beside_batches(rendered, ascii_dic):
    _, samples = rendered
    glyphs = [g for g, _ in samples]
    want = tarnwick.Recognizer(ascii_dic).recognize_batch(glyphs, n=2, threads=1)
    results, errors = [], []

    def batches():
        try:
            rec = tarnwick.Recognizer(ascii_dic)
            for _ in range(5):
                results.append(rec.recognize_batch(glyphs, n=2, threads=4) == want)
        except Exception as e:  # reported below
            errors.append(e)

    def churn():
        for _ in range(50):
            tarnwick.Recognizer(ascii_dic).close()

    threads = [threading.Thread(target=f) for f in (batches, batches, churn)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and results == [True] * 10
