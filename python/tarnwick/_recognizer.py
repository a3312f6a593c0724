"""The recognizer: ranked characters for glyphs, one at a time or in batches."""

from __future__ import annotations

import contextlib
import os
from dataclasses import dataclass
from typing import Iterable, Iterator, NamedTuple, Sequence, Union

import numpy as np

from ._dictionary import Dictionary, UserDictionary
from ._errors import Error, RecognitionError, RestrictionError, error_for_status
from ._glyph import as_glyph
from ._tarnwick import Recognizer as _Recognizer, status_message

# Statuses of a glyph that gives no candidates, as opposed to a failure.
_NO_CANDIDATE = (40509, 40511, 40007)


@dataclass(frozen=True, slots=True)
class Candidate:
    """One ranked answer: the character ("" when the code has no Unicode
    counterpart), its dictionary code and its score, 0 to 10000."""

    char: str
    code: int
    score: int


class BatchArrays(NamedTuple):
    """Batch results as arrays of shape (glyphs, n): dictionary codes,
    Unicode code points and scores, zero past each glyph's last candidate,
    and the engine status of each glyph (0, or for example 40509 for a glyph
    without ink)."""

    codes: np.ndarray
    codepoints: np.ndarray
    scores: np.ndarray
    statuses: np.ndarray


Chars = Union[str, Iterable[str]]


def expand_chars(chars: Chars) -> list[str]:
    """Characters of a restriction: a string where "a-z" stands for a range
    (a "-" first or last is itself), or an iterable of characters."""
    if not isinstance(chars, str):
        out = list(chars)
        for c in out:
            if not isinstance(c, str) or len(c) != 1:
                raise RestrictionError(f"restriction: {c!r} is not one character")
        return out
    out, i = [], 0
    while i < len(chars):
        if i + 2 < len(chars) and chars[i + 1] == "-":
            lo, hi = ord(chars[i]), ord(chars[i + 2])
            if lo > hi:
                raise RestrictionError(f"restriction: empty range {chars[i:i + 3]!r}")
            out.extend(chr(c) for c in range(lo, hi + 1))
            i += 3
        else:
            out.append(chars[i])
            i += 1
    return out


def _as_dictionary(dic) -> Dictionary:
    if isinstance(dic, Dictionary):
        return dic
    if isinstance(dic, (str, os.PathLike)):
        return Dictionary(dic)
    raise TypeError(f"dictionary: a tarnwick.Dictionary, name or path, not {type(dic).__name__}")


def _failure(status: int, what: str) -> Error:
    return error_for_status(status, f"{what}: {status_message(status)} (status {status})",
                            "recognition")


class Recognizer:
    """Ranks the characters of a base dictionary (and of a user dictionary)
    for glyphs given as NumPy arrays or PIL images.

    ``restrict`` limits recognition to some characters ("0-9", "A-Za-z" or
    any iterable of characters); ``exclude`` leaves up to 8 characters out.
    One call at a time uses the recognizer's engine state; several threads
    may share it (calls queue up), or use :meth:`recognize_batch`, which
    spreads a batch over a pool of recognizers. It pickles with its
    dictionaries and settings. Use it as a context manager, or call
    :meth:`close`, to detach a writable user dictionary again.
    """

    def __init__(self, dic: Dictionary | str = "ascii", user: UserDictionary | None = None,
                 restrict: Chars | None = None, exclude: Chars | None = None) -> None:
        self._dic = _as_dictionary(dic)
        if user is not None and not isinstance(user, UserDictionary):
            raise TypeError(f"user: a tarnwick.UserDictionary, not {type(user).__name__}")
        self._user = user
        self._rec = _Recognizer(self._dic._base, user._user if user is not None else None)
        # Expanded character lists (not strings, where "+-/" would read as a range).
        self._restrict: list[str] | None = None
        self._exclude: list[str] | None = None
        if restrict is not None:
            self.restrict(restrict)
        if exclude is not None:
            self.exclude(exclude)

    # ---- settings -------------------------------------------------------

    @property
    def dictionary(self) -> Dictionary:
        return self._dic

    @property
    def user(self) -> UserDictionary | None:
        return self._user

    @property
    def restriction(self) -> str | None:
        """The characters recognition is limited to, or None."""
        return None if self._restrict is None else "".join(self._restrict)

    def _codes(self, chars: Chars, what: str) -> list[int]:
        codes = []
        for c in expand_chars(chars):
            code = self._dic.code_of(c)
            if code == 0:
                raise RestrictionError(f"{what}: {c!r} has no code in the {self._dic.language} "
                                       "code set")
            codes.append(code)
        return codes

    def restrict(self, chars: Chars | None) -> None:
        """Limits recognition to ``chars`` (None: no limit). Characters the
        dictionary lacks are ignored; none at all raises RestrictionError."""
        if chars is None:
            self._live().restrict([])
            self._restrict = None
            return
        listed = expand_chars(chars)
        codes = self._codes(listed, "restriction")
        if not codes:
            raise RestrictionError("restriction: no characters given")
        self._live().restrict(codes)
        self._restrict = listed

    def exclude(self, chars: Chars | None) -> None:
        """Leaves up to 8 characters out of every answer (None: none)."""
        codes = [] if chars is None else self._codes(chars, "exclusion")
        if len(codes) > 8:
            raise RecognitionError(f"exclusion: at most 8 characters, not {len(codes)}")
        self._live().exclude(codes)
        self._exclude = None if chars is None else expand_chars(chars)

    @contextlib.contextmanager
    def restricted(self, chars: Chars) -> Iterator["Recognizer"]:
        """Within the block, recognition is limited to ``chars``; the previous
        restriction comes back afterwards::

            with rec.restricted("0-9"):
                digits = rec.recognize_batch(cells)
        """
        previous = self._restrict
        self.restrict(chars)
        try:
            yield self
        finally:
            self.restrict(previous)

    # ---- recognition ----------------------------------------------------

    def recognize(self, glyph, n: int = 5, rect: tuple[int, int, int, int] | None = None,
                  min_score: int = 0) -> list[Candidate]:
        """Up to ``n`` (1..64) candidates for the glyph, best first, one per
        character, those scoring below ``min_score`` left out.

        ``glyph`` is a 2-D array or a PIL image, of any size, margin allowed:
        a bool array or a uint8 mask of two levels gives its nonzero pixels as
        ink; a uint8 array of more gray levels and a PIL image (other than
        mode "1") are binarized first (see :func:`tarnwick.binarize`). Its
        ink (inside ``rect``, ``(x, y, width, height)``, when given) is what
        is recognized, scaled into the engine's range when it is larger than
        266 or smaller than 5 pixels. Raises NoInkError for a blank glyph."""
        status, found = self._live().recognize(as_glyph(glyph), int(n),
                                               None if rect is None else tuple(rect))
        if status != 0:
            raise _failure(status, "glyph")
        return [Candidate(chr(cp) if cp else "", code, score)
                for code, cp, score in found if score >= min_score]

    def recognize_batch(self, glyphs: Sequence | np.ndarray, n: int = 1, threads: int = 0,
                        min_score: int = 0, arrays: bool = False
                        ) -> list[list[Candidate]] | BatchArrays:
        """Candidates for many glyphs in one call, the same lists
        :meth:`recognize` gives, spread over ``threads`` recognizers (0: one
        per core) with the interpreter lock released.

        ``glyphs`` is a 3-D array (glyphs along the first axis) or a sequence
        of 2-D arrays, PIL images or image paths. A glyph without ink gets an
        empty list.
        With ``arrays=True`` the answer is a :class:`BatchArrays` of NumPy
        arrays instead (faster for large batches; min_score is not applied).
        """
        if not (isinstance(glyphs, np.ndarray) and glyphs.ndim == 3):
            if isinstance(glyphs, (str, bytes, np.ndarray)) or not hasattr(glyphs, "__len__"):
                raise error_for_status(0, "glyphs: a 3-D array (glyphs along the first axis) "
                                       "or a sequence of 2-D arrays or PIL images", "glyph")
            glyphs = [as_glyph(g, f"glyphs[{i}]") for i, g in enumerate(glyphs)]
        rec = self._live()
        if arrays:
            return BatchArrays(*rec.recognize_batch_arrays(glyphs, int(n), int(threads)))
        statuses, lists = rec.recognize_batch(glyphs, int(n), int(threads))
        out = []
        for i, (status, found) in enumerate(zip(statuses, lists)):
            if status != 0 and status not in _NO_CANDIDATE:
                raise _failure(status, f"glyphs[{i}]")
            out.append([Candidate(chr(cp) if cp else "", code, score)
                        for code, cp, score in found if score >= min_score])
        return out

    def threads_for(self, glyphs: int, threads: int = 0) -> int:
        """The number of threads a batch of ``glyphs`` would use."""
        return self._live().threads_for(glyphs, threads)

    # ---- lifetime and pickling -----------------------------------------

    def _live(self) -> _Recognizer:
        if self._rec is None:
            raise RecognitionError("the recognizer is closed")
        return self._rec

    def close(self) -> None:
        """Frees the engine recognizers (and detaches the user dictionary)."""
        self._rec = None

    def __enter__(self) -> "Recognizer":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        extra = f", restricted to {self.restriction!r}" if self._restrict else ""
        return f"<tarnwick.Recognizer over {self._dic!r}{extra}>"

    def __reduce__(self):
        return (Recognizer, (self._dic, self._user, self._restrict, self._exclude))
