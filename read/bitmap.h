// A 1-bit bitmap: rows of bytes, most significant bit first, a set bit is
// ink; the form in which the engine reads images. The reading layer cuts
// pages into these, the builder renders and degrades glyphs into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarnwick.h"

namespace reading {

struct Bitmap {
  int width = 0, height = 0, bytes_per_row = 0;
  std::vector<uint8_t> bits;

  // A blank glyph of the given size.
  static Bitmap blank(int w, int h) {
    Bitmap g;
    g.width = w > 0 ? w : 0;
    g.height = h > 0 ? h : 0;
    g.bytes_per_row = (g.width + 7) / 8;
    g.bits.assign(static_cast<size_t>(g.bytes_per_row) * g.height, 0);
    return g;
  }
  bool empty() const { return width <= 0 || height <= 0; }
  // Out-of-range pixels read as white.
  bool get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return (bits[static_cast<size_t>(y) * bytes_per_row + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  // Out-of-range pixels are ignored.
  void set(int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    bits[static_cast<size_t>(y) * bytes_per_row + (x >> 3)] |= static_cast<uint8_t>(0x80u >> (x & 7));
  }
  void clear(int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    bits[static_cast<size_t>(y) * bytes_per_row + (x >> 3)] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
  }
  orec_image_t image() const {
    orec_image_t im;
    im.address = bits.empty() ? nullptr : bits.data();
    im.bytes_per_row = bytes_per_row;
    im.width = width;
    im.height = height;
    return im;
  }
};

// The smallest rectangle holding all ink; width/height 0 when there is none.
orec_rect_t ink_box(const Bitmap &g);
// The bitmap cut to rect (clipped to the glyph).
Bitmap crop(const Bitmap &g, const orec_rect_t &rect);
// The bitmap cut to its ink box (empty when it has no ink).
Bitmap crop_to_ink(const Bitmap &g);
// A copy with `margin` white pixels on every side.
Bitmap pad(const Bitmap &g, int margin);
// Number of ink pixels.
long ink_count(const Bitmap &g);
// Number of 8-connected pieces of ink.
int count_pieces(const Bitmap &g);

}  // namespace reading
