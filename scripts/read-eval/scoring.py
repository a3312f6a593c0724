"""Scoring of reading engines against reference texts: character error rate,
exact lines, speed."""

import os
import shutil
import subprocess
import tempfile
import threading
import time
import unicodedata

import Levenshtein


def normalize(text, script):
    """NFKC (full-width Latin and digits as ASCII), then whitespace: Latin
    runs of whitespace (line breaks included) become one space and the ends
    are dropped; Japanese drops every space, since engines differ in the
    spaces they put between characters, and so does Chinese."""
    text = unicodedata.normalize("NFKC", text)
    if script != "latin":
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

    def command(self, image, script, page, vertical=False):
        raise NotImplementedError

    def env(self):
        return None

    def version(self):
        return ""

    def read(self, image, script, page, timeout=120, vertical=False):
        """(text, ok, wall seconds, CPU seconds, error). The process is reaped
        with wait4 for its own CPU time, which other work on the machine
        does not inflate."""
        cmd = self.command(image, script, page, vertical)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            start = time.perf_counter()
            try:
                p = subprocess.Popen(cmd, stdout=out, stderr=err, env=self.env())
            except OSError as e:
                return "", False, 0.0, 0.0, f"{cmd[0]}: {e.strerror}"
            killed = threading.Event()
            timer = threading.Timer(timeout, lambda: (killed.set(), p.kill()))
            timer.start()
            _, status, usage = os.wait4(p.pid, 0)
            wall = time.perf_counter() - start
            timer.cancel()
            p.returncode = os.waitstatus_to_exitcode(status)
            cpu = usage.ru_utime + usage.ru_stime
            if killed.is_set():
                return "", False, wall, cpu, f"timed out after {timeout} s"
            if p.returncode != 0:
                err.seek(0)
                lines = err.read().decode("utf-8", "replace").strip().split("\n")
                return "", False, wall, cpu, f"status {p.returncode}: {lines[-1]}"
            out.seek(0)
            return out.read().decode("utf-8", "replace"), True, wall, cpu, ""


class Tarnwick(Engine):
    name = "tarnwick"

    def __init__(self, tool, dictionaries=None, extra=()):
        self.tool = tool
        self.dictionaries = dict({"latin": "ascii", "ja": "ja", "zh-hans": "zh-hans", "zh-hant": "zh-hant"},
                                 **(dictionaries or {}))
        self.extra = list(extra)

    def command(self, image, script, page, vertical=False):
        # Vertical text is left to the reader to find.
        return [self.tool, "read", "-d", self.dictionaries[script], *self.extra, image]

    def version(self):
        return os.path.abspath(self.tool)


class Tesseract(Engine):
    """One line (`--psm 7`) for lines, one vertical block (`--psm 5`, the
    vertical Japanese model) for columns, automatic page segmentation for
    pages; one thread, like the other engine."""
    name = "tesseract"
    LANGUAGE = {"latin": "eng", "ja": "jpn", "zh-hans": "chi_sim", "zh-hant": "chi_tra"}
    VERTICAL = {"ja": "jpn_vert"}

    def language(self, script, vertical):
        return self.VERTICAL[script] if vertical else self.LANGUAGE[script]

    def command(self, image, script, page, vertical=False):
        cmd = ["tesseract", image, "-", "-l", self.language(script, vertical)]
        return cmd if page else cmd + ["--psm", "5" if vertical else "7"]

    def env(self):
        return dict(os.environ, OMP_THREAD_LIMIT="1")

    def missing(self, scripts):
        """What keeps it from reading these (script, vertical) pairs, or ""
        if nothing."""
        if not shutil.which("tesseract"):
            return "tesseract not found (apt-get install tesseract-ocr)"
        r = subprocess.run(["tesseract", "--list-langs"], capture_output=True, text=True)
        have = set(r.stdout.split())
        for s, vertical in sorted(scripts):
            lang = self.language(s, vertical)
            if lang not in have:
                package = lang.replace("_", "-")
                return f"tesseract has no language {lang} (apt-get install tesseract-ocr-{package})"
        return ""

    def version(self):
        r = subprocess.run(["tesseract", "--version"], capture_output=True, text=True)
        return " ".join((r.stdout or r.stderr).split("\n")[0:2]).strip()


class Tally:
    """Sums over the items of one set and engine."""

    def __init__(self):
        self.items = self.dist = self.ref_len = self.exact = self.lines = self.failed = 0
        self.seconds = self.cpu = 0.0

    def add(self, dist, ref_len, exact, lines, ok, seconds, cpu):
        self.items += 1
        self.dist += dist
        self.ref_len += ref_len
        self.exact += exact
        self.lines += lines
        self.failed += not ok
        # Speed counts the readings that succeeded: a reader that refuses an
        # image at once is not fast.
        if ok:
            self.seconds += seconds
            self.cpu += cpu

    def cer(self):
        return 100.0 * self.dist / self.ref_len if self.ref_len else 0.0

    def rate(self):
        return (self.items - self.failed) / self.seconds if self.seconds > 0 else 0.0

    def cpu_rate(self):
        return (self.items - self.failed) / self.cpu if self.cpu > 0 else 0.0


def format_table(rows, engines, first="Set"):
    """A Markdown table: rows are (set name, {engine name: Tally}). Speed is
    items read per second of wall time, and of CPU time in brackets."""
    head = [first, "Items"]
    for e in engines:
        head += [f"{e} CER %", f"{e} exact lines"]
    head += [f"{e} items/s (CPU)" for e in engines] + [f"{e} failed" for e in engines]
    out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for name, tallies in rows:
        first = tallies[engines[0]]
        cells = [name, str(first.items)]
        for e in engines:
            t = tallies[e]
            cells += [f"{t.cer():.2f}", f"{t.exact}/{t.lines}"]
        cells += [f"{t.rate():.1f} ({t.cpu_rate():.1f})" if t.items > t.failed else "-"
                  for t in (tallies[e] for e in engines)]
        cells += [str(tallies[e].failed) for e in engines]
        out.append("| " + " | ".join(cells) + " |")
    return "\n".join(out)
