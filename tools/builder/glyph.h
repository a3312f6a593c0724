// A 1-bit glyph bitmap: rows of bytes, most significant bit first, a set bit
// is ink. The builder renders, degrades and reads images into this form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarnwick.h"

namespace builder {

struct Glyph {
  int width = 0, height = 0, bytes_per_row = 0;
  std::vector<uint8_t> bits;

  // A blank glyph of the given size.
  static Glyph blank(int w, int h) {
    Glyph g;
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
orec_rect_t ink_box(const Glyph &g);
// The glyph cut to rect (clipped to the glyph).
Glyph crop(const Glyph &g, const orec_rect_t &rect);
// The glyph cut to its ink box (empty when it has no ink).
Glyph crop_to_ink(const Glyph &g);
// A copy with `margin` white pixels on every side.
Glyph pad(const Glyph &g, int margin);
// Number of ink pixels.
long ink_count(const Glyph &g);
// Number of 8-connected pieces of ink.
int count_pieces(const Glyph &g);

}  // namespace builder
