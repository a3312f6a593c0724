import os
import pickle

import numpy as np
import pytest
from PIL import Image

import tarnwick
from conftest import render_line

TEXTS = ["Quick brown fox 2048", "Reading pages again"]


@pytest.fixture(scope="module")
def page(cli, tmp_path_factory):
    """Two rendered lines stacked into a page: (path, gray array)."""
    folder = tmp_path_factory.mktemp("page")
    rows = []
    for i, text in enumerate(TEXTS):
        path = folder / f"line{i}.png"
        render_line(cli, text, path)
        with Image.open(path) as im:
            rows.append(np.asarray(im.convert("L")))
    width = max(r.shape[1] for r in rows) + 40
    blocks = [np.full((30, width), 255, np.uint8)]
    for r in rows:
        blocks.append(np.pad(r, ((0, 20), (20, width - 20 - r.shape[1])), constant_values=255))
    gray = np.vstack(blocks)
    path = folder / "page.png"
    Image.fromarray(gray).save(path)
    return path, gray


def test_read_a_page_from_a_file_an_array_or_a_pil_image(page):
    path, gray = page
    doc = tarnwick.read(path)
    assert [line.text for line in doc.lines] == TEXTS
    assert [t for t in doc.text.splitlines() if t] == TEXTS
    first = doc.pages[0].lines[0]
    assert [w.text for w in first.words] == TEXTS[0].split()
    char = first.words[0].chars[0]
    assert char.text == "Q" and not char.rejected and char.alternatives[0].char == "Q"
    x, y, w, h = char.box
    assert 20 <= x < 40 and 30 <= y and w > 5 and h > 10
    for image in (gray, gray < 128, Image.fromarray(gray), np.stack([gray] * 3, axis=2)):
        assert tarnwick.read(image).text == doc.text


def test_reader_options_and_failures(page, tmp_path):
    path, gray = page
    digits = tarnwick.Reader("ascii", restrict="0-9")
    assert set(digits.read(path).text) <= set("0123456789 \n\ufffd")
    everything_rejected = tarnwick.Reader(reject_below=10001).read(path)
    assert set(everything_rejected.text) <= {"\ufffd", " ", "\n"}
    copy = pickle.loads(pickle.dumps(tarnwick.Reader("ascii", candidates=3)))
    assert len(copy.read(path).pages[0].lines[0].words[0].chars[0].alternatives) <= 3
    with pytest.raises(tarnwick.Error, match="all black"):
        tarnwick.read(np.ones((50, 50), bool))
    for blank in (np.zeros((50, 50), np.uint8), np.full((50, 50), 255, np.uint8)):
        assert tarnwick.read(blank).lines == []  # no contrast, no text: nothing invented
    with pytest.raises(tarnwick.Error, match="missing.png"):
        tarnwick.read(tmp_path / "missing.png")
    for bad in (np.zeros((5, 5, 4), np.uint8), np.zeros((5, 5), np.float32), 42):
        with pytest.raises(tarnwick.Error):
            tarnwick.read(bad)
    with pytest.raises(tarnwick.DictionaryError):
        tarnwick.Reader("no-such-dictionary")
    assert tarnwick.Reader(words=False).read(path).text.strip()
    mine = tmp_path / "mine.txt"
    mine.write_text("Tarnwick\n")
    assert pickle.loads(pickle.dumps(tarnwick.Reader(user_words=mine))).read(path).text.strip()
    with pytest.raises(tarnwick.Error, match="missing.txt"):
        tarnwick.Reader(user_words=tmp_path / "missing.txt")
    with pytest.raises(tarnwick.Error, match="words=False"):
        tarnwick.Reader(words=False, user_words=mine)


def test_reader_threads_give_the_same_document(page):
    path, gray = page
    one = tarnwick.Reader(threads=1).read(gray)
    for threads in (2, 0, None):
        reader = tarnwick.Reader(threads=threads)
        assert reader.read(gray) == one
        assert pickle.loads(pickle.dumps(reader))._options["threads"] == threads
    for bad in (-1, 1.5, True, "2"):
        with pytest.raises(tarnwick.Error, match="threads"):
            tarnwick.Reader(threads=bad)


def test_a_page_upside_down_is_read_turned_unless_told_not_to(page):
    path, gray = page
    upright = tarnwick.read(gray)
    assert upright.pages[0].rotation == 0
    turned = tarnwick.read(np.rot90(gray, 2))
    assert turned.text == upright.text and turned.pages[0].rotation == 180
    kept = pickle.loads(pickle.dumps(tarnwick.Reader(rotate=False))).read(np.rot90(gray, 2))
    assert kept.pages[0].rotation == 0 and kept.text != upright.text


JA_FONT = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
COLUMN = "日本の文字"


@pytest.fixture(scope="module")
def column(cli, tmp_path_factory):
    """COLUMN set top to bottom, one 40 px cell per character, as a gray array."""
    if not os.path.exists(JA_FONT):
        pytest.skip(f"font not installed: {JA_FONT}")
    folder = tmp_path_factory.mktemp("column")
    cells = []
    for i, ch in enumerate(COLUMN):
        path = folder / f"c{i}.png"
        render_line(cli, ch, path, font=JA_FONT)
        with Image.open(path) as im:
            glyph = np.asarray(im.convert("L"))
        cell = np.full((40, 60), 255, np.uint8)
        h, w = min(glyph.shape[0], 40), min(glyph.shape[1], 60)
        cell[(40 - h) // 2:(40 - h) // 2 + h, (60 - w) // 2:(60 - w) // 2 + w] = glyph[:h, :w]
        cells.append(cell)
    return np.pad(np.vstack(cells), 30, constant_values=255)


def test_reader_direction_reads_a_column_or_its_characters_as_lines(column):
    vertical = tarnwick.Reader("ja", direction="vertical").read(column)
    assert [line.text for line in vertical.lines] == [COLUMN]
    assert tarnwick.Reader("ja").read(column).text == vertical.text  # auto sees the column
    horizontal = tarnwick.Reader("ja", direction="horizontal").read(column)
    assert len(horizontal.lines) == len(COLUMN)
    copy = pickle.loads(pickle.dumps(tarnwick.Reader("ja", direction="vertical")))
    assert copy.read(column).text == vertical.text
    for bad in ("sideways", "", None):
        with pytest.raises(tarnwick.Error, match="direction"):
            tarnwick.Reader("ja", direction=bad)
