"""Reading pages and lines: images to text with boxes, scores and alternatives."""

from __future__ import annotations

import os
import threading
from dataclasses import dataclass, field
from typing import Any, Iterator

import numpy as np

from . import _config
from ._dictionary import Dictionary, UserDictionary, data_dir, find_dictionary
from ._errors import Error
from ._glyph import _is_pil_image
from ._recognizer import Candidate, Chars, expand_chars
from ._tarnwick import Reader as _Reader

Box = tuple  # (x, y, width, height) in pixels of the page as loaded

# Default score below which a character is rejected (shown as U+FFFD).
REJECT_BELOW = 2000


@dataclass(frozen=True, slots=True)
class Char:
    """One character read: its text (U+FFFD when rejected), box, score and
    alternatives, best first, each character once."""

    text: str
    box: Box
    score: int
    rejected: bool
    alternatives: list[Candidate] = field(default_factory=list)


@dataclass(frozen=True, slots=True)
class Word:
    text: str
    box: Box
    score: int  # its lowest character score
    chars: list[Char] = field(default_factory=list)


@dataclass(frozen=True, slots=True)
class Line:
    text: str  # words joined by one space
    box: Box
    words: list[Word] = field(default_factory=list)


@dataclass(frozen=True, slots=True)
class Block:
    box: Box
    lines: list[Line] = field(default_factory=list)


@dataclass(frozen=True, slots=True)
class Page:
    number: int  # from 1 (pages of a TIFF file)
    width: int
    height: int
    skew_degrees: float
    blocks: list[Block] = field(default_factory=list)
    # Degrees the image was turned clockwise to read it (0, 90, 180, 270);
    # width, height and boxes are of the page so turned.
    rotation: int = 0

    @property
    def lines(self) -> list[Line]:
        return [line for block in self.blocks for line in block.lines]


@dataclass(frozen=True, slots=True)
class Document:
    """What was read from one image (or file of pages). ``text`` is the plain
    text of the command line's read: one line per text line, a blank line
    between blocks and between pages."""

    source: str
    text: str
    pages: list[Page] = field(default_factory=list)

    @property
    def lines(self) -> list[Line]:
        return [line for page in self.pages for line in page.lines]

    def __iter__(self) -> Iterator[Page]:
        return iter(self.pages)


def _candidates(found) -> list[Candidate]:
    return [Candidate(chr(cp) if cp else "", code, score) for code, cp, score in found]


def _document(t) -> Document:
    source, text, pages = t
    return Document(source, text, [
        Page(number, width, height, skew, [
            Block(bbox, [
                Line(ltext, lbox, [
                    Word(wtext, wbox, wscore, [
                        Char(ctext, cbox, cscore, rejected, _candidates(alts))
                        for cbox, ctext, cscore, rejected, alts in chars])
                    for wbox, wtext, wscore, chars in words])
                for lbox, ltext, words in lines])
            for bbox, lines in blocks], rotation)
        for number, width, height, skew, blocks, rotation in pages])


class Reader:
    """Reads pages and lines with one dictionary set-up.

    ``dic`` is a dictionary name, path or a :class:`Dictionary` loaded from a
    file; ``user`` a user dictionary (file path or one saved to a file);
    ``restrict`` the characters to read ("0-9" ranges allowed);
    ``reject_below`` the score under which a character is unknown (U+FFFD);
    ``threshold``, ``invert`` and ``method`` as for :func:`tarnwick.binarize`;
    ``deskew`` corrects the skew of the page; ``threads`` read the lines of a
    page (0: one per core; None: as the command line, one per core up to 4;
    1: no other threads), the result the same for any count;
    ``direction`` is "horizontal" (lines), "vertical" (columns, top to bottom,
    right to left) or "auto" (vertical where Japanese or Chinese text runs so,
    the default); ``rotate`` tries a page that reads poorly upside down and
    sideways (Page.rotation says the turn taken); ``words`` prefers, in Latin
    lines, readings that make words of the English word list beside the
    dictionaries (where there is one), and ``user_words`` a file of one's own
    words (one a line) as well. One call at a time per reader
    (others wait); it pickles by its options.
    """

    def __init__(self, dic: Dictionary | str = "ascii", user: UserDictionary | str | None = None,
                 restrict: Chars | None = None, reject_below: int = REJECT_BELOW,
                 candidates: int = 8, threshold: int = 0, invert: bool | None = None,
                 method: str = "auto", deskew: bool = True, threads: int | None = None,
                 direction: str = "auto", rotate: bool = True, words: bool = True,
                 user_words: str | os.PathLike | None = None) -> None:
        if isinstance(dic, Dictionary):
            if dic.path is None:
                raise Error("reader: the dictionary must come from a file (not from bytes)")
            dic_path = dic.path
        else:
            dic_path = find_dictionary(dic)
        if isinstance(user, UserDictionary):
            if user.path is None:
                raise Error("reader: the user dictionary must come from a file (not from bytes)")
            user_path = user.path
        else:
            user_path = os.fspath(user) if user is not None else ""
        if not 1 <= candidates <= 64:
            raise Error(f"reader: between 1 and 64 candidates, not {candidates}")
        if method not in ("auto", "global", "local"):
            raise Error(f'reader: method "auto", "global" or "local", not {method!r}')
        if threads is not None and (isinstance(threads, bool) or not isinstance(threads, int)
                                    or threads < 0):
            raise Error(f"reader: threads 0 (one per core), a positive count or None, "
                        f"not {threads!r}")
        if direction not in ("auto", "horizontal", "vertical"):
            raise Error(f'reader: direction "auto", "horizontal" or "vertical", not {direction!r}')
        user_words_path = os.fspath(user_words) if user_words is not None else ""
        if user_words_path and not words:
            raise Error("reader: user_words asks for word knowledge, which words=False turns off")
        if user_words_path and not os.path.isfile(user_words_path):
            raise Error(f"{user_words_path}: no such word list")
        chars = "" if restrict is None else "".join(expand_chars(restrict))
        self._options = dict(dic=dic_path, user=user_path or None, restrict=restrict,
                             reject_below=reject_below, candidates=candidates,
                             threshold=threshold, invert=invert, method=method, deskew=deskew,
                             threads=threads, direction=direction, rotate=rotate, words=words,
                             user_words=user_words_path or None)
        self._reader = _Reader(dic_path, user_path, _ranges_kept(chars), int(reject_below),
                               int(candidates), int(threshold), invert, method, bool(deskew),
                               -1 if threads is None else threads, direction, bool(rotate),
                               _english_words() if words else "", user_words_path)

    def read(self, image: Any, name: str = "<array>") -> Document:
        """Reads an image file (every page; PNG, JPEG, TIFF, PBM/PGM/PPM, BMP)
        or an image in memory: a 2-D bool array (ink true), a 2-D uint8 gray
        image (0 black: unlike a glyph, a page array is never taken as a
        mask), a (height, width, 3) uint8 RGB image or a PIL image. Raises tarnwick.Error for unreadable files and pages that are
        all ink."""
        if isinstance(image, (str, os.PathLike)):
            return _document(self._reader.read_file(os.fspath(image)))
        if _is_pil_image(image):
            image = (~np.asarray(image, dtype=bool) if image.mode == "1"
                     else np.asarray(image.convert("L"), dtype=np.uint8))
        if not isinstance(image, np.ndarray):
            raise Error(f"read: an image path, NumPy array or PIL image, not "
                        f"{type(image).__name__}")
        return _document(self._reader.read_array(image, name))

    def __reduce__(self):
        o = self._options
        return (Reader, (o["dic"], o["user"], o["restrict"], o["reject_below"], o["candidates"],
                         o["threshold"], o["invert"], o["method"], o["deskew"],
                         o["threads"], o["direction"], o["rotate"], o["words"], o["user_words"]))


def _english_words() -> str:
    # Beside the dictionaries, or where the build made it; none: no word
    # knowledge.
    places = [data_dir(), _config.BUILD_WORDS_DIR]
    for p in places:
        if p and os.path.isfile(os.path.join(p, "english.words")):
            return os.path.join(p, "english.words")
    return ""


def _ranges_kept(chars: str) -> str:
    # The reading layer reads "a-z" as a range again: a '-' that stands for
    # itself goes last, where it is taken literally.
    if "-" in chars:
        chars = chars.replace("-", "") + "-"
    return chars


_readers: dict = {}
_readers_lock = threading.Lock()


def read(image: Any, dic: Dictionary | str = "ascii", **options) -> Document:
    """Reads an image (file path, array or PIL image) with :class:`Reader`
    (``dic`` and the options as there). The reader of each set-up is kept per
    thread, so repeated calls load the dictionary once."""
    key = (threading.get_ident(), dic.path if isinstance(dic, Dictionary) else dic,
           tuple(sorted((k, repr(v)) for k, v in options.items())))
    with _readers_lock:
        reader = _readers.get(key)
    if reader is None:
        reader = Reader(dic, **options)
        with _readers_lock:
            _readers[key] = reader
    return reader.read(image)
