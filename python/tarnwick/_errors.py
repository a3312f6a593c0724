"""Exceptions of the tarnwick package.

Every failure of the engine or of the package raises a subclass of
:class:`Error`, which carries the engine's status code (0 where the failure
did not come from an engine call) and a message naming what failed.
"""

from __future__ import annotations

__all__ = [
    "Error",
    "DictionaryError",
    "UserDictionaryError",
    "RecognitionError",
    "NoInkError",
    "RestrictionError",
    "GlyphError",
]


class Error(Exception):
    """A failure of tarnwick. ``status`` is the engine's status code, or 0."""

    def __init__(self, message: str, status: int = 0) -> None:
        super().__init__(message)
        self.message = message
        self.status = status

    def __reduce__(self):
        return (type(self), (self.message, self.status))


class DictionaryError(Error):
    """A base dictionary could not be found, read or loaded."""


class UserDictionaryError(Error):
    """A user dictionary could not be created, loaded, changed or saved."""


class RecognitionError(Error):
    """A recognition failed (bad rectangle, bad count, no candidate, ...)."""


class NoInkError(RecognitionError):
    """The glyph (or its rectangle) holds no ink."""


class RestrictionError(Error):
    """A restriction names no character of the dictionary, or is malformed."""


class GlyphError(Error, ValueError, TypeError):
    """An argument is not a glyph: wrong type, dtype or dimensions, empty or too large."""


_NO_INK = (40509, 41604)

_KINDS = {
    "dictionary": DictionaryError,
    "user_dictionary": UserDictionaryError,
    "recognition": RecognitionError,
    "restriction": RestrictionError,
    "glyph": GlyphError,
}


def error_for_status(status: int, message: str, kind: str = "generic") -> Error:
    """The exception for an engine status code (0: decided by ``kind``)."""
    if status in _NO_INK:
        cls = NoInkError if status == 40509 else UserDictionaryError
    elif 40000 <= status < 41000:
        cls = RecognitionError
    elif 41100 <= status < 41200:
        cls = DictionaryError
    elif 41200 <= status < 41800:
        cls = UserDictionaryError
    elif 50500 <= status < 50600:
        cls = RestrictionError
    else:
        cls = _KINDS.get(kind, Error)
    return cls(message, status)
