/*
 * Pixel-by-pixel helpers that measure a glyph's ink or copy it into a new bitmap, leaving the
 * input unchanged.
 */
#include "glyph.h"

#include <algorithm>

namespace builder {

// The box starts inside out, so x1 is still -1 when no ink was met. Edges are inclusive: ink in
// columns 2 to 4 gives a width of 3.
orec_rect_t ink_box(const Glyph &g) {
  int x0 = g.width, y0 = g.height, x1 = -1, y1 = -1;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.get(x, y)) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return orec_rect_t{0, 0, 0, 0};
  return orec_rect_t{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The rectangle is clipped to the glyph, and one wholly outside gives an empty result. A glyph
// without ink therefore crops to 0 x 0.
Glyph crop(const Glyph &g, const orec_rect_t &r) {
  int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
  int x1 = std::min(g.width, r.x + r.width), y1 = std::min(g.height, r.y + r.height);
  Glyph out = Glyph::blank(std::max(0, x1 - x0), std::max(0, y1 - y0));
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      if (g.get(x0 + x, y0 + y)) out.set(x, y);
  return out;
}

Glyph crop_to_ink(const Glyph &g) { return crop(g, ink_box(g)); }

Glyph pad(const Glyph &g, int m) {
  Glyph out = Glyph::blank(g.width + 2 * m, g.height + 2 * m);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.get(x, y)) out.set(x + m, y + m);
  return out;
}

long ink_count(const Glyph &g) {
  long n = 0;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) n += g.get(x, y);
  return n;
}

}  // namespace builder
