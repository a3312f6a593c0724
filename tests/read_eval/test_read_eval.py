"""The reading evaluation's scorer (normalization, error rate, failures) and
the renderer's fixed seeds."""

import os
import sys

import pytest
from PIL import Image

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "read-eval"))

import read_eval  # noqa: E402
import render  # noqa: E402
import scoring  # noqa: E402
import texts  # noqa: E402


@pytest.mark.parametrize("script, text, want", [
    ("latin", "  The  quick\tbrown\n\nfox \x0c", "The quick brown fox"),
    ("latin", "ＡＢＣ　１２３", "ABC 123"),          # full-width forms and ideographic space
    ("ja", "今日は 天気が\n良い。 ", "今日は天気が良い。"),
    ("ja", "ｶﾀｶﾅ と ＡＢ", "カタカナとAB"),
    ("zh-hant", "我們 ，你們\n走吧。", "我們,你們走吧。"),  # Chinese drops spaces too
])
def test_normalize(script, text, want):
    assert scoring.normalize(text, script) == want


def test_line_scores_edit_distance_over_the_reference():
    assert scoring.score_item("a cat", "a  cat\n", "latin", page=False) == (0, 5, 1, 1)
    # One substitution, one deletion: "a bt" against "a cat".
    assert scoring.score_item("a cat", "a bt", "latin", page=False) == (2, 5, 0, 1)
    assert scoring.score_item("猫が鳴く", "", "ja", page=False) == (4, 4, 0, 1)


def test_page_exact_lines_count_each_output_line_once():
    ref = "one line\ntwo line\n\none line"
    dist, length, exact, lines = scoring.score_item(ref, "one line\n two  line\nthree", "latin",
                                                    page=True)
    assert (exact, lines) == (2, 3)
    assert length == len("one line two line one line")
    assert dist == scoring.score_item(ref, "one line two line three", "latin", page=True)[0]


def test_error_rate_is_pooled_over_the_set():
    t = scoring.Tally()
    t.add(dist=1, ref_len=100, exact=0, lines=1, ok=True, seconds=0.5, cpu=0.25)
    t.add(dist=9, ref_len=10, exact=0, lines=1, ok=True, seconds=1.5, cpu=0.75)
    t.add(dist=5, ref_len=5, exact=0, lines=1, ok=False, seconds=0.01, cpu=0.01)
    assert t.cer() == pytest.approx(100 * 15 / 115)  # not the mean of 1 %, 90 % and 100 %
    # Speed over the readings that succeeded.
    assert (t.items, t.failed, t.rate(), t.cpu_rate()) == (3, 1, 1.0, 2.0)


class Fixed(scoring.Engine):
    def __init__(self, cmd):
        self.cmd = cmd

    def command(self, image, script, page, vertical=False):
        return self.cmd


def test_failed_readings_are_empty_text():
    text, ok, wall, cpu, _ = Fixed(["/bin/echo", "read  this"]).read("x.png", "latin", False)
    assert (text, ok) == ("read  this\n", True) and wall >= cpu >= 0
    text, ok, _, _, err = Fixed(["/bin/sh", "-c", "echo partial; echo broken >&2; exit 3"]).read(
        "x.png", "latin", False)
    assert (text, ok, err) == ("", False, "status 3: broken")
    text, ok, _, _, err = Fixed(["/nonexistent/reader"]).read("x.png", "latin", False)
    assert (text, ok) == ("", False) and "/nonexistent/reader" in err
    text, ok, wall, _, err = Fixed(["/bin/sleep", "5"]).read("x.png", "latin", False, timeout=0.2)
    assert (text, ok) == ("", False) and "timed out" in err and wall < 4


def have_faces():
    return all(os.path.isfile(f.partition(":")[0]) for f in render.LATIN_FACES + render.JA_FACES)


@pytest.mark.skipif(not have_faces(), reason="validation fonts not installed")
def test_rendering_is_the_same_bytes_on_every_run(tmp_path):
    txt = read_eval.Texts(seed=3, lines=2, pages=1)
    txt._lines["latin"] = ["Every run draws the same line.", "A second line, 42 of them."]
    chosen = [s for s in read_eval.all_sets() if s.name in (
        "latin-line-20-scan", "latin-line-32-jpeg", "ja-line-20-gray", "ja-page-2col-jpeg")]
    runs = []
    for k in range(2):
        files = {}
        for st in chosen:
            folder = tmp_path / str(k) / st.name
            read_eval.render_set(st, txt, str(folder))
            files.update({f"{st.name}/{p.name}": p.read_bytes() for p in folder.iterdir()})
        runs.append(files)
    assert runs[0] == runs[1]
    assert len(runs[0]) == 3 * 2 * 2 + 2 + 4  # an image and a text each, plus manifests
    assert "\n\n" in runs[0]["ja-page-2col-jpeg/0001.txt"].decode()  # paragraphs
    assert runs[0]["latin-line-20-scan/0002.txt"] == b"A second line, 42 of them.\n"


@pytest.mark.skipif(not have_faces(), reason="validation fonts not installed")
def test_columns_are_drawn_top_to_bottom_and_read_as_vertical_text(tmp_path):
    txt = read_eval.Texts(seed=3, lines=1, pages=1)
    txt._lines["ja"] = ["「少し休もうか」と父が言った。"]
    st = next(s for s in read_eval.all_sets() if s.name == "ja-column-20-scan")
    (path, ref, _), = read_eval.render_set(st, txt, str(tmp_path))
    with Image.open(path) as img:
        assert img.height > 4 * img.width
    assert ref == txt._lines["ja"][0]
    cmd = scoring.Tesseract().command(path, "ja", False, st.vertical)
    assert cmd[-4:] == ["-l", "jpn_vert", "--psm", "5"]


def have_unseen_faces():
    return all(os.path.isfile(f) for f in render.UNSEEN_LATIN_FACES + render.UNSEEN_JA_FACES)


@pytest.mark.skipif(not (have_faces() and have_unseen_faces()), reason="fonts not installed")
def test_unseen_faces_draw_every_face_of_their_table_and_no_validation_face(tmp_path):
    for script, name, unseen, validation in (
            ("latin", "latin-line-20-clean", render.UNSEEN_LATIN_FACES, render.LATIN_FACES),
            ("ja", "ja-line-32-gray", render.UNSEEN_JA_FACES, render.JA_FACES)):
        txt = read_eval.Texts(seed=3, lines=len(unseen), pages=1)
        txt._lines[script] = ["Faces never trained on, 12." if script == "latin" else "別の書体で読む。"] * \
            len(unseen)
        st = next(s for s in read_eval.all_sets() if s.name == name)
        drawn = {face for _, _, face in read_eval.render_set(st, txt, str(tmp_path / name), "unseen")}
        assert len(drawn) == len(unseen), name  # each face once, no two faces of one name
        assert drawn.isdisjoint(render.face_name(f, st.em) for f in validation), name


def have_manpages():
    try:
        return bool(texts.manpage_files())
    except texts.TextError:
        return False


@pytest.mark.skipif(not have_manpages(), reason="manpages not installed")
def test_a_shorter_run_reads_the_first_lines_of_a_longer_one():
    longer = texts.latin_lines(seed=11, count=40)
    assert texts.latin_lines(seed=11, count=15) == longer[:15]
    assert len(set(longer)) == 40 and all(20 <= len(s) <= 80 for s in longer)
    assert texts.cjk_lines("ja", seed=11, count=70)[:9] == texts.cjk_lines("ja", seed=11, count=9)


def test_sentence_files_stay_within_their_code_sets(tmp_path, monkeypatch):
    for script in texts.PROSE:
        assert len(texts.cjk_sentences(script)) >= 50
    bad = tmp_path / "zh-hant-prose.txt"
    bad.write_text("# comment\n简体字。\n", encoding="utf-8")  # simplified forms are not Big5
    monkeypatch.setitem(texts.PROSE, "zh-hant", str(bad))
    with pytest.raises(texts.TextError, match="outside Big5 level 1"):
        texts.cjk_sentences("zh-hant")
    assert [scoring.Tesseract().language(s, False) for s in ("zh-hans", "zh-hant")] == ["chi_sim", "chi_tra"]


def test_tabulate_pools_sets_of_a_kind_and_groups_failures():
    sets = {s.name: s for s in read_eval.all_sets()}
    chosen = [sets["latin-line-20-clean"], sets["latin-line-32-clean"], sets["ja-page-1col-gray"]]
    rendered = {
        "latin-line-20-clean": [("/o/a/0001.png", "abcd", "Face A"),
                                ("/o/a/0002.png", "ab", "Face B")],
        "latin-line-32-clean": [("/o/b/0001.png", "abcdef", "Face A")],
        "ja-page-1col-gray": [("/o/c/0001.png", "一行\n\n二行", "Face J")],
    }
    results = {
        ("latin-line-20-clean", 0, "x"): ("abcd\n", True, 0.1, 0.1, ""),
        ("latin-line-20-clean", 1, "x"): ("", False, 0.0, 0.0, "status 1: /o/a/0002.png: bad"),
        ("latin-line-32-clean", 0, "x"): ("abXdef", True, 0.1, 0.1, ""),
        ("ja-page-1col-gray", 0, "x"): ("一 行\n二行\n", True, 0.5, 0.5, ""),
    }
    rows, groups, by_face, failures, lines = read_eval.tabulate(chosen, rendered, results, ["x"])
    assert [name for name, _ in rows] == [s.name for s in chosen]
    latin = groups["all latin lines"]["x"]
    assert (latin.items, latin.dist, latin.ref_len, latin.exact, latin.failed) == (3, 3, 12, 1, 1)
    page = groups["all ja pages"]["x"]
    assert (page.dist, page.exact, page.lines) == (0, 2, 2)
    assert (by_face["Face A"]["x"].items, by_face["Face A"]["x"].dist) == (2, 1)
    assert failures == {("x", "status 1: IMAGE: bad"): 1}
    assert len(lines) == 5 and lines[0].split("\t") == read_eval.RESULT_COLUMNS
    assert lines[2].split("\t")[-3:] == ["ab", "", "status 1: /o/a/0002.png: bad"]


@pytest.mark.skipif(not have_faces(), reason="validation fonts not installed")
def test_robust_pages_are_drawn_as_their_variant_says_with_the_text_in_reading_order(tmp_path):
    txt = read_eval.Texts(seed=3, lines=1, pages=1)
    paras = ["Pages as users hand them in come with borders and pictures.",
             "Tables have rules around their cells, and titles span columns.",
             "Some pages are turned a quarter, others upside down or skewed.",
             "Text may be light on a dark banner, very small or very large."]
    txt.page_paragraphs = lambda script, index, variant: paras
    got = {}
    for st in (s for s in read_eval.all_sets() if s.kind == "robust"):
        (path, ref, _), = read_eval.render_set(st, txt, str(tmp_path / st.name))
        with Image.open(path) as img:
            got[st.condition] = (img.size, img.mode, ref.split("\n"))
    assert set(got) == set(render.ROBUST_VARIANTS)
    plain = got["border"][2]
    assert plain == "\n\n".join(paras).split("\n")  # one line each at 30 em
    for variant in ("border-gray", "skew", "upside", "sideways", "small"):
        assert got[variant][2] == plain, variant
    (w, h), _, _ = got["upside"]
    assert got["border"][0] == (w, h) and got["sideways"][0] == (h, w)
    assert got["skew"][0][0] > w and got["skew"][0][1] > h
    assert {v: m for v, (_, m, _) in got.items() if m != "1"} == {
        "small": "L", "border-gray": "L", "banner-gray": "L"}
    table = got["table"][2]
    assert table[:2] == [paras[0], ""] and table[2].endswith(" Count") and len(table) >= 6
    assert all(len(row.split(" ")) == 3 for row in table[2:])
    title = got["title"][2]
    assert paras[0].startswith(title[0]) and title[-1].isdigit() and title[-2] == ""
    assert got["banner"][2][0] == "Pages as users hand them" and got["banner"][2][2] == paras[1]
    assert got["banner-gray"][2] == got["banner"][2]
    picture = got["picture"][2]
    assert picture[0] == paras[0] and picture[2].startswith("Figure ") and picture[4] == paras[1]
    assert got["large"][2][0].startswith("Pages as users")
