"""Scoring of reading engines against reference texts: character error rate,
exact lines, speed."""

import os
import subprocess
import time
import unicodedata

import Levenshtein


def normalize(text, script):
    """NFKC (full-width Latin and digits as ASCII), then whitespace: Latin
    runs of whitespace (line breaks included) become one space and the ends
    are dropped; Japanese drops every space, since engines differ in the
    spaces they put between characters."""
    text = unicodedata.normalize("NFKC", text)
    if script == "ja":
        return "".join(text.split())
    return " ".join(text.split())


def page_lines(text, script):
    """Normalized non-empty lines of a page text."""
    out = (normalize(line, script) for line in text.split("\n"))
    return [line for line in out if line]


def score_item(ref, hyp, script, page):
    """(edit distance, reference length, exact count, reference lines). For a
    line exact is 1 or 0; for a page, the reference lines found whole as an
    output line (each output line counts once)."""
    r, h = normalize(ref, script), normalize(hyp, script)
    dist = Levenshtein.distance(r, h)
    if not page:
        return dist, len(r), int(r == h), 1
    ref_lines = page_lines(ref, script)
    left = page_lines(hyp, script)
    exact = 0
    for line in ref_lines:
        if line in left:
            left.remove(line)
            exact += 1
    return dist, len(r), exact, len(ref_lines)


class Engine:
    """A reader command; output on failure (status, timeout) is scored as
    empty text."""

    name = ""

    def command(self, image, script, page):
        raise NotImplementedError

    def env(self):
        return None

    def read(self, image, script, page, timeout=120):
        cmd = self.command(image, script, page)
        start = time.perf_counter()
        try:
            r = subprocess.run(cmd, capture_output=True, env=self.env(), timeout=timeout)
            seconds = time.perf_counter() - start
        except subprocess.TimeoutExpired:
            return "", False, time.perf_counter() - start, f"timed out after {timeout} s"
        except OSError as e:
            return "", False, time.perf_counter() - start, f"{cmd[0]}: {e.strerror}"
        if r.returncode != 0:
            err = r.stderr.decode("utf-8", "replace").strip().split("\n")
            return "", False, seconds, f"status {r.returncode}: {err[-1] if err else ''}"
        return r.stdout.decode("utf-8", "replace"), True, seconds, ""


class Tarnwick(Engine):
    name = "tarnwick"
    DICTIONARY = {"latin": "ascii", "ja": "ja"}

    def __init__(self, tool):
        self.tool = tool

    def command(self, image, script, page):
        return [self.tool, "read", "-d", self.DICTIONARY[script], image]


class Tesseract(Engine):
    """One line (`--psm 7`) for lines, automatic page segmentation for pages;
    one thread, like the other engine."""
    name = "tesseract"
    LANGUAGE = {"latin": "eng", "ja": "jpn"}

    def command(self, image, script, page):
        cmd = ["tesseract", image, "-", "-l", self.LANGUAGE[script]]
        return cmd if page else cmd + ["--psm", "7"]

    def env(self):
        return dict(os.environ, OMP_THREAD_LIMIT="1")


class Tally:
    """Sums over the items of one set and engine."""

    def __init__(self):
        self.items = self.dist = self.ref_len = self.exact = self.lines = self.failed = 0
        self.seconds = 0.0

    def add(self, dist, ref_len, exact, lines, ok, seconds):
        self.items += 1
        self.dist += dist
        self.ref_len += ref_len
        self.exact += exact
        self.lines += lines
        self.failed += not ok
        self.seconds += seconds

    def merge(self, other):
        for k, v in vars(other).items():
            setattr(self, k, getattr(self, k) + v)

    def cer(self):
        return 100.0 * self.dist / self.ref_len if self.ref_len else 0.0

    def rate(self):
        return self.items / self.seconds if self.seconds > 0 else 0.0


def format_table(rows, engines):
    """A Markdown table: rows are (set name, {engine name: Tally})."""
    head = ["Set", "Items"]
    for e in engines:
        head += [f"{e} CER %", f"{e} exact"]
    head += [f"{e} items/s" for e in engines] + [f"{e} failed" for e in engines]
    out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for name, tallies in rows:
        first = tallies[engines[0]]
        cells = [name, str(first.items)]
        for e in engines:
            t = tallies[e]
            cells += [f"{t.cer():.2f}", f"{t.exact}/{t.lines}"]
        cells += [f"{tallies[e].rate():.1f}" for e in engines]
        cells += [str(tallies[e].failed) for e in engines]
        out.append("| " + " | ".join(cells) + " |")
    return "\n".join(out)
