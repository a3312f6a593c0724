"""Texts of the evaluation sets: prose paragraphs of the English manual pages
(Debian package manpages) and the Japanese and Chinese sentences of
ja-prose.txt, zh-hans-prose.txt and zh-hant-prose.txt."""

import os
import random
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
# The sentence file of each script read in square cells, and the test of a
# character its dictionary's code set holds (two bytes in the legacy encoding;
# for Big5, the symbols and level 1 alone).
PROSE = {script: os.path.join(HERE, f"{script}-prose.txt") for script in ("ja", "zh-hans", "zh-hant")}
CODE_SETS = {
    "ja": ("JIS X 0208", lambda c: len(c.encode("euc_jp", errors="replace")) == 2),
    "zh-hans": ("GB2312", lambda c: len(c.encode("gb2312", errors="replace")) == 2),
    "zh-hant": ("Big5 level 1", lambda c: len(c.encode("big5", errors="replace")) == 2
                and c.encode("big5") <= b"\xc6\x7e"),
}


class TextError(Exception):
    pass


def manpage_files():
    """The manual pages of the manpages package, sorted, so a seed picks the
    same pages on every machine with the same package version."""
    try:
        out = subprocess.run(["dpkg", "-L", "manpages"], capture_output=True, text=True,
                             check=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        raise TextError("the manpages package is not installed (apt-get install manpages)") from e
    page = re.compile(r"/man/man[1-8]/[^/]+\.[1-8][a-z]*(\.gz)?$")
    files = sorted(p for p in out.split("\n") if page.search(p) and os.path.isfile(p))
    if not files:
        raise TextError("the manpages package lists no manual pages")
    return files


def _is_prose(text):
    """Sentences of running text: not code, tables or synopses."""
    if not all(" " <= c <= "~" for c in text) or "  " in text or not text.endswith("."):
        return False
    if any(c in "*[]{}=<>|\\/;#$" for c in text):
        return False
    words = text.split(" ")
    letters = sum(c.isalpha() for c in text)
    return len(text) >= 60 and len(words) >= 8 and letters >= 0.7 * len(text)


def manpage_paragraphs(path):
    """Body paragraphs of one page, each on one line: formatted unhyphenated
    and unjustified on a very wide line, so no word is split."""
    env = dict(os.environ, MANWIDTH="1000", MANPAGER="cat", LC_ALL="C.UTF-8")
    r = subprocess.run(["man", "--nh", "--nj", "-E", "ascii", "-l", path], capture_output=True,
                       text=True, env=env)
    if r.returncode != 0:
        return []
    paras = []
    for line in r.stdout.split("\n"):
        # Running text is indented by exactly seven columns; deeper indents
        # are option lists and examples.
        if not line.startswith("       ") or line.startswith("        "):
            continue
        text = re.sub(r"\x08.", "", line).strip()
        if _is_prose(text):
            paras.append(text)
    return paras


def fresh(paragraphs, seen):
    """The paragraphs whose opening words were not seen before: many pages
    (the character sets, for one) share boilerplate that differs only in a
    name or number."""
    out = []
    for p in paragraphs:
        key = " ".join(w for w in p.split(" ") if not any(c.isdigit() for c in w))[:40]
        if key not in seen:
            seen.add(key)
            out.append(p)
    return out


def split_words(text, rng, shortest=25, longest=60):
    """Cuts a paragraph into pieces of whole words, each at least `shortest`
    characters and, unless a long word pushes it over, at most a length
    drawn between shortest and longest."""
    words, pieces, cur, goal = text.split(" "), [], "", rng.randint(shortest, longest)
    for w in words:
        if len(cur) >= shortest and len(cur) + 1 + len(w) > goal:
            pieces.append(cur)
            cur, goal = w, rng.randint(shortest, longest)
        else:
            cur = f"{cur} {w}" if cur else w
    if len(cur) >= shortest:
        pieces.append(cur)
    return pieces


def latin_paragraphs(rng, count, pages_per_draw=6):
    """At least `count` paragraphs, drawn from randomly chosen manual pages in
    the order they come."""
    order = manpage_files()
    rng.shuffle(order)
    out, seen = [], set()
    for i in range(0, len(order), pages_per_draw):
        for f in order[i:i + pages_per_draw]:
            out.extend(fresh(manpage_paragraphs(f), seen))
        if len(out) >= count:
            return out
    if not out:
        raise TextError("no prose paragraphs found in the manual pages")
    return out


def latin_lines(seed, count, per_page=6):
    """`count` distinct lines, at most `per_page` from each manual page, pages
    in a seeded order. Each page's cuts depend on the seed and the page
    alone, so a shorter list is the start of a longer one."""
    order = manpage_files()
    random.Random(seed).shuffle(order)
    seen_paras, seen, out = set(), set(), []
    for f in order:
        rng = random.Random(f"{seed}/{os.path.basename(f)}")
        pieces = [p for para in fresh(manpage_paragraphs(f), seen_paras)
                  for p in split_words(para, rng)]
        rng.shuffle(pieces)
        for p in pieces[:per_page]:
            if p not in seen:
                seen.add(p)
                out.append(p)
                if len(out) == count:
                    return out
    raise TextError(f"the manual pages give only {len(out)} lines; ask for fewer")


def cjk_sentences(script):
    path = PROSE[script]
    with open(path, encoding="utf-8") as f:
        out = [s.strip() for s in f if s.strip() and not s.startswith("#")]
    code_set, holds = CODE_SETS[script]
    for s in out:
        for c in s:
            if not c.isascii() and not holds(c):
                raise TextError(f"{path}: {c!r} is outside {code_set}")
    return out


def cjk_lines(script, seed, count):
    """Sentences, one a line; repeated in new orders when more are asked for."""
    rng = random.Random(seed)
    base, out = cjk_sentences(script), []
    while len(out) < count:
        batch = base[:]
        rng.shuffle(batch)
        out.extend(batch)
    return out[:count]


def cjk_paragraphs(script, rng, count, shortest=2, longest=5):
    base, out = cjk_sentences(script), []
    while len(out) < count:
        start = rng.randrange(len(base))
        n = rng.randint(shortest, longest)
        out.append("".join(base[(start + k) % len(base)] for k in range(n)))
    return out
