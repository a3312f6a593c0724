#!/usr/bin/python3
"""Measures `tarnwick read` against Tesseract on text lines and pages
rendered from the validation faces, clean and scanner-degraded.

    scripts/read-eval/read_eval.py [--sets PATTERNS] [--lines N] [--pages N]
                                   [--tarnwick PATH] [--out DIR] [--jobs N]

Renders every chosen set into OUT/sets/NAME/ (images, reference texts and
manifest.tsv; fixed seeds, so the same bytes on every run), reads each image
with every engine, and prints a table of character error rate (CER), exact
lines and items per second; OUT/results.tsv holds every reading and
OUT/table.md the table. A reading that fails (non-zero status, time-out) is
scored as empty text.
"""

import argparse
import concurrent.futures
import fnmatch
import os
import random
import re
import shlex
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, HERE)

import render  # noqa: E402
import scoring  # noqa: E402
import texts  # noqa: E402

SCRIPTS = ("latin", "ja", "zh-hans", "zh-hant")
LINE_SIZES = (20, 32)
LINE_CONDITIONS = ("clean", "scan", "gray", "jpeg")
PAGE_LAYOUTS = ("1col", "2col")
PAGE_CONDITIONS = ("clean", "gray", "jpeg")
# Vertical Japanese: single columns, read top to bottom, and pages of them.
COLUMN_CONDITIONS = ("clean", "scan")
VERTICAL_PAGE_CONDITIONS = ("clean", "gray", "jpeg")
# Latin pages as users have them, 1-bit unless said otherwise.
ROBUST_DESCRIPTIONS = {
    "border": "black scanner borders on two or three sides",
    "border-gray": "scanned, 8-bit gray PNG, dark scanner borders on two or three sides",
    "picture": "a picture block (dot screen or grey) with a caption",
    "table": "a paragraph above a table ruled around every cell",
    "title": "a 40-60 px title over two columns of 20 px text, page number",
    "skew": "skewed 5-7 degrees either way",
    "upside": "turned upside down",
    "sideways": "turned a quarter either way",
    "banner": "light title on a dark banner above the text",
    "banner-gray": "scanned, 8-bit gray PNG, light title on a dark banner above the text",
    "small": "12 px text, anti-aliased 8-bit gray",
    "large": "100 px text",
}


class Set:
    def __init__(self, script, kind, condition, em=None, columns=None):
        self.script, self.kind, self.condition = script, kind, condition
        self.em, self.columns = em, columns
        middle = f"{columns}col-" if kind == "page" else "" if kind == "vpage" else f"{em}-"
        self.name = (f"robust-{condition}" if kind == "robust"
                     else f"{script}-{kind}-{middle}{condition}")

    @property
    def page(self):
        return self.kind in ("page", "vpage", "robust")

    @property
    def vertical(self):
        return self.kind in ("column", "vpage")

    def describe(self):
        if self.kind == "robust":
            return ROBUST_DESCRIPTIONS[self.condition]
        what = {"clean": "clean, 1-bit PNG", "scan": "scanned, 1-bit PNG (threshold jitter)",
                "gray": "scanned, 8-bit gray PNG", "jpeg": "scanned, gray JPEG"}[self.condition]
        size = f"em {self.em} px" if self.em else "em 20 and 32 px"
        return f"{what}, {size}" + (", vertical" if self.vertical else "")


def all_sets():
    out = [Set(s, "line", c, em=em) for s in SCRIPTS for em in LINE_SIZES for c in LINE_CONDITIONS]
    out += [Set(s, "page", c, columns=n) for s in SCRIPTS for n in (1, 2) for c in PAGE_CONDITIONS]
    out += [Set("ja", "column", c, em=em) for em in LINE_SIZES for c in COLUMN_CONDITIONS]
    out += [Set("ja", "vpage", c, columns=1) for c in VERTICAL_PAGE_CONDITIONS]
    out += [Set("latin", "robust", v) for v in render.ROBUST_VARIANTS]
    return out


def seed_of(*parts):
    return zlib.crc32("/".join(map(str, parts)).encode())


class Texts:
    """The texts of a run, drawn once: the same lines and pages for every size
    and condition of a script, so sets differ only in how they are drawn."""

    def __init__(self, seed, lines, pages):
        self.seed, self.n_lines, self.n_pages = seed, lines, pages
        self._lines, self._paras = {}, {}

    def lines(self, script):
        if script not in self._lines:
            s = seed_of(self.seed, script, "lines")
            self._lines[script] = (texts.latin_lines(s, self.n_lines) if script == "latin"
                                   else texts.cjk_lines(script, s, self.n_lines))
        return self._lines[script]

    def page_paragraphs(self, script, index, columns):
        """Three or four paragraphs a column, each at most 420 characters
        (cut after a whole word)."""
        rng = random.Random(seed_of(self.seed, script, "page", index, columns))
        # Robust pages (`columns` names the variant) have four paragraphs.
        count = 4 if isinstance(columns, str) else rng.randint(3, 4) * columns
        if script != "latin":
            return texts.cjk_paragraphs(script, rng, count)
        if "latin" not in self._paras:
            self._paras["latin"] = texts.latin_paragraphs(
                random.Random(seed_of(self.seed, "latin", "paragraphs")), 80)
        pool = self._paras["latin"]
        start = rng.randrange(len(pool))
        out = []
        for k in range(count):
            p = pool[(start + k) % len(pool)]
            if len(p) > 420:
                p = p[:p.rfind(" ", 0, 420)]
            out.append(p)
        return out


def face_order(st, seed, faces="validation"):
    """The faces of a set's script (from render.FACE_SETS[faces]) in a seeded
    order, taken in turn so each face draws an equal share of the items.
    Sizes and conditions of a kind share the order (the same item, drawn
    otherwise); one- and two-column pages do not."""
    by_script, _ = render.FACE_SETS[faces]
    if st.script not in by_script:
        raise render.RenderError(f"{st.name}: no {faces} faces for {st.script}")
    order = list(by_script[st.script])
    random.Random(seed_of(seed, st.script, st.kind, st.columns)).shuffle(order)
    return order


def render_set(st, txt, folder, faces="validation"):
    """Writes the images, NNNN.txt references and manifest.tsv of one set;
    returns [(image path, reference, face name)]."""
    os.makedirs(folder, exist_ok=True)
    # Items of an earlier, longer run go; nothing else in the folder does.
    for f in os.listdir(folder):
        if re.fullmatch(r"\d{4}\.(png|jpg|txt)|manifest\.tsv", f):
            os.remove(os.path.join(folder, f))
    items, manifest = [], ["file\tface\tem\tdegradation"]
    count = txt.n_pages if st.page else txt.n_lines
    order = face_order(st, txt.seed, faces)
    for i in range(count):
        face = order[i % len(order)]
        if st.kind == "robust":
            em = render.robust_em(st.condition, i)
            paras = txt.page_paragraphs(st.script, i, st.condition)
            item_seed = seed_of(txt.seed, st.name, i)
            draw = lambda mono: render.robust_page(st.condition, paras, face, em, item_seed, i, mono)
        elif st.page:
            em = LINE_SIZES[i % len(LINE_SIZES)]
            paras = txt.page_paragraphs(st.script, i, st.columns)
            if st.vertical:
                draw = lambda mono: render.draw_vertical_page(paras, face, em, 30, mono)
            else:
                draw = lambda mono: render.draw_page(paras, face, em, st.columns, st.script != "latin",
                                                     30 if st.columns == 1 else 20, mono)
        else:
            em = st.em
            line = txt.lines(st.script)[i]
            draw = lambda mono: (render.draw_line(line, face, em, mono, st.vertical), line)
        clean, ref = draw(False)
        ext = ".jpg" if st.condition == "jpeg" else ".png"
        if st.kind == "robust" and st.condition == "border-gray":
            data, desc = render.scan_with_border(clean, em, seed_of(txt.seed, st.name, i))
        elif st.kind == "robust" and st.condition == "banner-gray":
            data, desc = render.scan(clean, em, seed_of(txt.seed, st.name, i), "gray", True)
        elif st.kind == "robust":
            desc = ROBUST_DESCRIPTIONS[st.condition]
            data = render.encode(clean if st.condition == "small" else
                                 render.clean_bitmap(clean, draw(True)[0]), "png")
        elif st.condition == "clean":
            data, desc = render.encode(render.clean_bitmap(clean, draw(True)[0]), "png"), "none"
        else:
            output = "bw" if st.condition == "scan" else st.condition
            data, desc = render.scan(clean, em, seed_of(txt.seed, st.name, i), output, st.page)
        path = os.path.join(folder, f"{i + 1:04d}{ext}")
        with open(path, "wb") as f:
            f.write(data)
        with open(path[:-4] + ".txt", "w", encoding="utf-8") as f:
            f.write(ref + "\n")
        name = render.face_name(face, em)
        manifest.append(f"{os.path.basename(path)}\t{name}\t{em}\t{desc}")
        items.append((path, ref, name))
    with open(os.path.join(folder, "manifest.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(manifest) + "\n")
    return items


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def harness_revision():
    r = subprocess.run(["git", "-C", HERE, "describe", "--always", "--dirty"],
                       capture_output=True, text=True)
    return f"scripts/read-eval at {r.stdout.strip() or 'an unknown revision'}"


def read_all(chosen, rendered, engines, jobs, timeout):
    """Every image of every set read by every engine, `jobs` at a time:
    {(set name, item index, engine name): Engine.read result}."""
    work = [(st, i, path, e) for st in chosen
            for i, (path, _, _) in enumerate(rendered[st.name]) for e in engines]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = {pool.submit(e.read, path, st.script, st.page, timeout, st.vertical): (st.name, i, e.name)
                   for st, i, path, e in work}
        for done, fut in enumerate(concurrent.futures.as_completed(futures), 1):
            results[futures[fut]] = fut.result()
            if done % 50 == 0 or done == len(work):
                print(f"read {done}/{len(work)}", file=sys.stderr)
    return results


RESULT_COLUMNS = ["set", "item", "engine", "ok", "seconds", "cpu_seconds", "distance",
                  "ref_length", "exact", "reference", "output", "error"]


def tabulate(chosen, rendered, results, names):
    """Scores every reading. Returns the rows of the table (a Tally per
    engine for each set, then for all sets of a script and kind), the
    tallies by face, the failures by message, and the rows of results.tsv."""
    def tallies():
        return {n: scoring.Tally() for n in names}

    rows, groups, by_face, failures = [], {}, {}, {}
    lines_out = ["\t".join(RESULT_COLUMNS)]
    for st in chosen:
        per_set = tallies()
        group = groups.setdefault(f"all {st.script} {st.kind}s", tallies())
        for i, (path, ref, face) in enumerate(rendered[st.name]):
            for n in names:
                hyp, ok, seconds, cpu, err = results[st.name, i, n]
                dist, ref_len, exact, count = scoring.score_item(ref, hyp, st.script, st.page)
                for t in (per_set[n], group[n], by_face.setdefault(face, tallies())[n]):
                    t.add(dist, ref_len, exact, count, ok, seconds, cpu)
                if not ok:
                    why = (n, err.replace(path, "IMAGE"))
                    failures[why] = failures.get(why, 0) + 1
                fields = [st.name, os.path.basename(path), n, int(ok), f"{seconds:.4f}",
                          f"{cpu:.4f}", dist, ref_len, exact, escape(ref), escape(hyp), escape(err)]
                lines_out.append("\t".join(map(str, fields)))
        rows.append((st.name, per_set))
    return rows, groups, by_face, failures, lines_out


def main(argv=None):
    ap = argparse.ArgumentParser(
        description="Measure tarnwick read against Tesseract on rendered lines and pages.")
    ap.add_argument("--sets", default="*",
                    help="comma-separated set names or patterns (default: all; --list shows them)")
    ap.add_argument("--lines", type=int, default=100, help="lines per line set (default 100)")
    ap.add_argument("--pages", type=int, default=6, help="pages per page set (default 6)")
    ap.add_argument("--tarnwick", default=os.path.join(ROOT, "build", "release", "tarnwick"),
                    help="the tarnwick command (default build/release/tarnwick)")
    ap.add_argument("--latin-dict", default="ascii", help="tarnwick dictionary for Latin (ascii)")
    ap.add_argument("--ja-dict", default="ja", help="tarnwick dictionary for Japanese (ja)")
    ap.add_argument("--zh-hans-dict", default="zh-hans",
                    help="tarnwick dictionary for simplified Chinese (zh-hans)")
    ap.add_argument("--zh-hant-dict", default="zh-hant",
                    help="tarnwick dictionary for traditional Chinese (zh-hant)")
    ap.add_argument("--tarnwick-args", default="",
                    help="more options for tarnwick read, as one quoted string")
    ap.add_argument("--engines", default="tarnwick,tesseract",
                    help="engines to run, comma-separated (default tarnwick,tesseract)")
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "read-eval"),
                    help="output folder (default build/read-eval)")
    ap.add_argument("--jobs", type=int, default=4, help="readings run at once (default 4)")
    ap.add_argument("--timeout", type=float, default=120,
                    help="seconds a reading may take before it counts as failed (default 120)")
    ap.add_argument("--seed", type=int, default=1, help="seed of texts, faces and degradations")
    ap.add_argument("--faces", choices=sorted(render.FACE_SETS), default="validation",
                    help="faces to render in: validation (default) or unseen, faces used for "
                    "measurement only")
    ap.add_argument("--by-face", action="store_true", help="add a table by face (sets pooled)")
    ap.add_argument("--render-only", action="store_true", help="render the sets, read nothing")
    ap.add_argument("--list", action="store_true", help="list the sets and exit")
    a = ap.parse_args(argv)

    sets = all_sets()
    if a.list:
        for st in sets:
            print(f"{st.name:24} {st.describe()}")
        return 0
    patterns = [p for p in a.sets.split(",") if p]
    chosen = [st for st in sets if any(fnmatch.fnmatchcase(st.name, p) for p in patterns)]
    for p in patterns:
        if not any(fnmatch.fnmatchcase(st.name, p) for st in sets):
            ap.error(f"--sets: no set matches {p!r} (--list shows them)")
    if a.lines < 1 or a.pages < 1 or a.jobs < 1:
        ap.error("--lines, --pages and --jobs must be 1 or more")
    if not a.timeout > 0:
        ap.error("--timeout must be more than 0")
    engines = []
    for name in (e for e in a.engines.split(",") if e):
        if name == "tarnwick":
            if not os.access(a.tarnwick, os.X_OK):
                ap.error(f"{a.tarnwick}: not an executable (build it or give --tarnwick)")
            dictionaries = {"latin": a.latin_dict, "ja": a.ja_dict, "zh-hans": a.zh_hans_dict,
                            "zh-hant": a.zh_hant_dict}
            engines.append(scoring.Tarnwick(a.tarnwick, dictionaries,
                                            shlex.split(a.tarnwick_args)))
        elif name == "tesseract":
            engines.append(scoring.Tesseract())
            missing = engines[-1].missing({(st.script, st.vertical) for st in chosen})
            if missing and not a.render_only:
                ap.error(missing)
        else:
            ap.error(f"--engines: unknown engine {name!r} (tarnwick, tesseract)")
    if not engines and not a.render_only:
        ap.error("--engines: none given")

    # Recorded before the run, which may take a while.
    head = ["    " + shlex.join(sys.argv), "", f"- harness: {harness_revision()}"]
    head += [f"- {e.name}: {e.version()}" for e in engines]
    txt = Texts(a.seed, a.lines, a.pages)
    rendered = {}
    try:
        for st in chosen:
            rendered[st.name] = render_set(st, txt, os.path.join(a.out, "sets", st.name), a.faces)
            print(f"rendered {st.name}: {len(rendered[st.name])} images", file=sys.stderr)
    except (texts.TextError, render.RenderError, OSError) as e:
        print(f"read_eval: {e}", file=sys.stderr)
        return 1
    if a.render_only:
        return 0

    results = read_all(chosen, rendered, engines, a.jobs, a.timeout)
    names = [e.name for e in engines]
    rows, groups, by_face, failures, lines_out = tabulate(chosen, rendered, results, names)
    table = scoring.format_table(rows + list(groups.items()), names)
    if a.by_face:
        table += "\n\n" + scoring.format_table(sorted(by_face.items()), names, first="Face")
    os.makedirs(a.out, exist_ok=True)
    with open(os.path.join(a.out, "table.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(head) + "\n\n" + table + "\n")
    with open(os.path.join(a.out, "results.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines_out) + "\n")
    print(table)
    for (n, why), count in sorted(failures.items(), key=lambda kv: -kv[1]):
        print(f"{n}: {count} readings failed: {why}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
