// NumPy arrays as engine bitmaps: checked views of 2-D bool or uint8 data,
// copied into a reading::Bitmap, so that the engine never reads the caller's
// memory.
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>
#include <vector>

#include "read/bitmap.h"

namespace pytarnwick {

// Sides and pixel counts above these are refused as "too large".
constexpr long kMaxSide = 1 << 15;
constexpr long kMaxPixels = 1L << 28;

// One glyph inside an array that the caller keeps alive: the first pixel,
// the size and the strides in bytes (any sign; views and slices welcome).
struct GlyphView {
  const unsigned char *first = nullptr;
  long height = 0, width = 0;
  ptrdiff_t row_stride = 0, column_stride = 0;
  bool is_uint8 = false;
  // The glyph as a 1-bit bitmap: a bool array or a uint8 mask of two levels
  // gives its nonzero pixels as ink; a uint8 array of more gray levels goes
  // through the glyph binarization (one threshold, dark or light ink found
  // from the border). Needs no interpreter lock.
  reading::Bitmap bitmap() const;
  // Only the nonzero pixels as ink.
  reading::Bitmap mask_bitmap() const;
};

// Checks that `array` holds glyphs: dtype bool or uint8, `ndim` dimensions
// (2, or 3 for a stack of glyphs along the first axis), no side empty or
// above the limits. Raises GlyphError (a ValueError or TypeError) otherwise;
// `what` names the argument in the message.
void check_glyph_array(const pybind11::array &array, int ndim, const char *what);

// The view of a checked 2-D array, or of glyph i of a checked 3-D array.
GlyphView view_of(const pybind11::array &array);
GlyphView view_of(const pybind11::array &array, long i);

}  // namespace pytarnwick
