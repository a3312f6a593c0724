"""Glyphs as the engine takes them: 2-D NumPy arrays of bool or uint8."""

from __future__ import annotations

import os
from typing import Any

import numpy as np

from ._errors import GlyphError

# Gray levels below this count as ink in PIL images of mode L, RGB and the
# like (dark ink on light paper).
PIL_INK_BELOW = 128


def _is_pil_image(obj: Any) -> bool:
    mod = type(obj).__module__
    return mod.startswith("PIL.") and hasattr(obj, "mode") and hasattr(obj, "convert")


def as_glyph(obj: Any, what: str = "glyph") -> np.ndarray:
    """A 2-D bool or uint8 array for a glyph argument.

    NumPy arrays pass through unchanged (the extension checks them); a PIL
    image of mode "1" gives its black pixels as ink, any other mode its
    pixels darker than 128 after conversion to gray.
    """
    if isinstance(obj, np.ndarray):
        return obj
    if _is_pil_image(obj):
        if obj.mode == "1":
            return ~np.asarray(obj, dtype=bool)
        return np.asarray(obj.convert("L"), dtype=np.uint8) < PIL_INK_BELOW
    raise GlyphError(
        f"{what}: a glyph is a 2-D NumPy array (bool, or uint8 where nonzero is ink) "
        f"or a PIL image, not {type(obj).__name__}"
    )


def load_glyph(item: Any) -> np.ndarray:
    """A glyph from an array, a PIL image or the path of an image file
    (anything Pillow reads; ink as for PIL images in :func:`as_glyph`)."""
    if isinstance(item, (str, os.PathLike)):
        from PIL import Image

        try:
            with Image.open(item) as im:
                return as_glyph(im, os.fspath(item))
        except OSError as e:
            raise GlyphError(f"{os.fspath(item)}: cannot read the image ({e})") from None
    return as_glyph(item)
