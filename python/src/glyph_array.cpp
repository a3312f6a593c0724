/*
 * Checks NumPy arrays as glyphs and packs their pixels into 1-bit bitmaps. check_glyph_array has
 * to come first, since view_of and the bitmap methods rely on the dtype, dimensions and sizes it
 * has verified. A view only points into the array, whose memory must outlive it; the bitmap is a
 * copy.
 */
#include "glyph_array.h"

#include <string>

#include "errors.h"
#include "gray.h"

namespace py = pybind11;

namespace pytarnwick {

reading::Bitmap GlyphView::bitmap() const {
  // A uint8 array of 0 and 255 is packed directly as a mask, while one of 0, 128 and 255 needs a
  // threshold and is binarized.
  if (is_uint8 && has_gray_levels(*this)) return reading::binarize_glyph(gray_image(*this)).bits;
  return mask_bitmap();
}

reading::Bitmap GlyphView::mask_bitmap() const {
  reading::Bitmap g = reading::Bitmap::blank(static_cast<int>(width), static_cast<int>(height));
  for (long y = 0; y < height; ++y) {
    // Strides are signed byte steps, so in an array flipped top to bottom each row lies at a lower
    // address than the one before.
    const unsigned char *p = first + y * row_stride;
    uint8_t *out = g.bits.data() + static_cast<size_t>(y) * g.bytes_per_row;
    long x = 0;
    if (column_stride == 1) {
      // Contiguous rows, the usual case: eight pixels to a byte at a time.
      for (; x + 8 <= width; x += 8, p += 8)
        out[x >> 3] = static_cast<uint8_t>((p[0] != 0) << 7 | (p[1] != 0) << 6 | (p[2] != 0) << 5 |
                                           (p[3] != 0) << 4 | (p[4] != 0) << 3 | (p[5] != 0) << 2 |
                                           (p[6] != 0) << 1 | (p[7] != 0));
    }
    // Takes the last width % 8 pixels, or the whole row when pixels are not adjacent. The leftmost
    // pixel is the high bit: at width 10, pixels 8 and 9 set 0x80 and 0x40 of out[1].
    for (; x < width; ++x, p += column_stride)
      if (*p != 0) out[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
  }
  return g;
}

void check_glyph_array(const py::array &array, int ndim, const char *what) {
  const std::string name(what);
  const py::dtype dt = array.dtype();
  const char kind = dt.kind();
  // The item size matters because uint16 is also of kind 'u'.
  if (!((kind == 'b' || kind == 'u') && dt.itemsize() == 1))
    raise_error(ErrorKind::glyph, 0, name + ": a glyph is an array of dtype bool or uint8 (nonzero is ink), "
                                "not " + py::cast<std::string>(py::str(static_cast<const py::handle &>(dt))));
  if (array.ndim() != ndim)
    raise_error(ErrorKind::glyph, 0, name + ": expected a " + std::to_string(ndim) + "-D array, got " +
                          std::to_string(array.ndim()) + "-D");
  for (int d = 0; d < ndim; ++d) {
    if (array.shape(d) <= 0)
      raise_error(ErrorKind::glyph, 0, name + ": empty array (a side of length 0)");
  }
  const long h = static_cast<long>(array.shape(ndim - 2)), w = static_cast<long>(array.shape(ndim - 1));
  // Sides are tested first, which bounds the product at 2^30. A 20000 x 20000 glyph passes both
  // side limits and fails on its 400 million pixels.
  if (h > kMaxSide || w > kMaxSide || h * w > kMaxPixels)
    raise_error(ErrorKind::glyph, 0, name + ": glyph of " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels is too large (at most 32768 a side and 2^28 pixels)");
}

namespace {

// The glyph whose first pixel is `first`, its rows and columns along the
// array's last two axes.
GlyphView view_from(const py::array &array, const unsigned char *first) {
  // Axis 0 for a single glyph, axis 1 for a stack, whose axis 0 counts the glyphs.
  const py::ssize_t rows = array.ndim() - 2;
  GlyphView v;
  v.first = first;
  v.height = static_cast<long>(array.shape(rows));
  v.width = static_cast<long>(array.shape(rows + 1));
  v.row_stride = array.strides(rows);
  v.column_stride = array.strides(rows + 1);
  v.is_uint8 = array.dtype().kind() == 'u';
  return v;
}

}  // namespace

GlyphView view_of(const py::array &array) {
  return view_from(array, static_cast<const unsigned char *>(array.data()));
}

GlyphView view_of(const py::array &array, long i) {
  // The stride is in bytes, hence the unsigned char pointer. Nothing checks i here; it must be
  // below shape(0).
  return view_from(array, static_cast<const unsigned char *>(array.data()) + i * array.strides(0));
}

}  // namespace pytarnwick
