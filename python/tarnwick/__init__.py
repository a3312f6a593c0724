"""tarnwick: recognition of isolated characters from NumPy arrays and images.

    >>> import tarnwick
    >>> rec = tarnwick.Recognizer(tarnwick.Dictionary("ascii"))
    >>> rec.recognize(glyph)            # a 2-D bool/uint8 array or PIL image
    [Candidate(char='A', code=65, score=9012), ...]

Main names: :class:`Dictionary`, :class:`UserDictionary`, :class:`Recognizer`,
:class:`Candidate`, :func:`read` and :class:`Reader` (pages and lines to
text), :func:`binarize`, the exceptions under :class:`Error`;
:mod:`tarnwick.dask` recognizes and reads on a dask.distributed cluster.
"""

from ._errors import (DictionaryError, Error, GlyphError, NoInkError, RecognitionError,
                      RestrictionError, UserDictionaryError)
from ._dictionary import (Dictionary, UserDictionary, UserEntry, clear_cache, data_dir,
                          find_dictionary)
from ._glyph import as_glyph, binarize, load_glyph
from ._reader import Block, Char, Document, Line, Page, Reader, Word, read
from ._recognizer import BatchArrays, Candidate, Recognizer, expand_chars

__all__ = [
    "BatchArrays",
    "Block",
    "Char",
    "Document",
    "Line",
    "Page",
    "Reader",
    "Word",
    "read",
    "Candidate",
    "Dictionary",
    "DictionaryError",
    "Error",
    "GlyphError",
    "NoInkError",
    "RecognitionError",
    "Recognizer",
    "RestrictionError",
    "UserDictionary",
    "UserDictionaryError",
    "UserEntry",
    "as_glyph",
    "binarize",
    "clear_cache",
    "data_dir",
    "expand_chars",
    "find_dictionary",
    "load_glyph",
]

__version__ = "0.1.0"
