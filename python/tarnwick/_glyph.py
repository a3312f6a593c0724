"""Glyphs as the engine takes them: 2-D NumPy arrays of bool or uint8, and
the binarization of gray images."""

from __future__ import annotations

import os
from typing import Any

import numpy as np

from ._errors import GlyphError
from ._tarnwick import binarize as _binarize
from ._tarnwick import read_glyph as _read_glyph


def _is_pil_image(obj: Any) -> bool:
    mod = type(obj).__module__
    return mod.startswith("PIL.") and hasattr(obj, "mode") and hasattr(obj, "convert")


def _read_file(path: str) -> np.ndarray:
    # Pillow first: the reading layer's glyph reader turns some tight 1-bit
    # crops into their negative and refuses some valid binary PNM files. Its
    # reader remains for what Pillow cannot open.
    try:
        from PIL import Image, UnidentifiedImageError
    except ImportError:
        return _read_glyph(path)
    try:
        with Image.open(path) as im:
            return as_glyph(im, path)
    except UnidentifiedImageError:
        return _read_glyph(path)
    except OSError as e:
        raise GlyphError(f"{path}: cannot read the image ({e.strerror or e})") from None


def as_glyph(obj: Any, what: str = "glyph") -> np.ndarray:
    """A 2-D bool or uint8 array for a glyph argument (an array, a PIL image
    or the path of an image file).

    NumPy arrays pass through unchanged (the extension checks them and
    binarizes uint8 arrays of more than two gray levels); a PIL image of mode
    "1" gives its black pixels as ink, any other mode goes through the glyph
    binarization after conversion to gray (dark or light ink found from the
    border). A file (PBM/PGM/PPM, PNG, JPEG, TIFF, BMP) is read by the
    reading layer and binarized the same way.
    """
    if isinstance(obj, np.ndarray):
        return obj
    if isinstance(obj, (str, os.PathLike)):
        return _read_file(os.fspath(obj))
    if _is_pil_image(obj):
        if obj.mode == "1":
            return ~np.asarray(obj, dtype=bool)
        return _binarize(np.asarray(obj.convert("L"), dtype=np.uint8), glyph=True)
    raise GlyphError(
        f"{what}: a glyph is a 2-D NumPy array (bool, or uint8 where nonzero is ink), "
        f"a PIL image or an image path, not {type(obj).__name__}"
    )


def binarize(image: Any, threshold: int = 0, invert: bool | None = None, method: str = "auto",
             glyph: bool = False) -> np.ndarray:
    """Ink of a gray image (uint8 array, 0 black, or PIL image) as a bool array.

    The threshold is chosen from the image (``threshold=0``), global (Otsu)
    where the background is even and local (Sauvola) where it is not
    (``method`` "auto", "global" or "local"); light ink on a dark ground is
    found from the border unless ``invert`` says so (True: light ink, False:
    dark ink). ``glyph=True`` binarizes one glyph (always one threshold).
    A blank image gives no ink."""
    if _is_pil_image(image):
        image = np.asarray(image.convert("L"), dtype=np.uint8)
    if not isinstance(image, np.ndarray):
        raise GlyphError(f"image: a 2-D uint8 array or a PIL image, not {type(image).__name__}")
    return _binarize(image, int(threshold), invert, method, bool(glyph))


load_glyph = as_glyph
