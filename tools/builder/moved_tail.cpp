#include "moved_tail.h"

#include <cmath>

namespace builder {
namespace {

// Whether `g` has ink within a pixel (either way) of the canvas point (x, y).
bool ink_near(const PlacedGlyph &g, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (g.glyph.get(x + dx - g.x, y + dy - g.y)) return true;
  return false;
}

}  // namespace

bool move_tail(const PlacedGlyph &base, const PlacedGlyph &derived, double share, Glyph &out) {
  out = Glyph{};
  const Glyph &b = base.glyph, &d = derived.glyph;
  long base_ink = 0, base_missed = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.get(x, y)) {
        ++base_ink;
        base_missed += !ink_near(derived, x + base.x, y + base.y);
      }
  long derived_ink = 0, tail_ink = 0;
  double tail_x = 0, tail_y = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      if (d.get(x, y)) {
        ++derived_ink;
        if (!base.glyph.get(x + derived.x - base.x, y + derived.y - base.y)) ++tail_ink, tail_x += x + derived.x, tail_y += y + derived.y;
      }
  if (base_ink == 0 || base_missed * 10 > base_ink || tail_ink * 100 < derived_ink * 3 || tail_ink * 10 > derived_ink * 4)
    return false;
  // The shift in canvas pixels, towards the centre of the base's ink.
  const double centre_x = base.x + (b.width - 1) / 2.0, centre_y = base.y + (b.height - 1) / 2.0;
  const int shift_x = static_cast<int>(std::lround(share * (centre_x - tail_x / tail_ink)));
  const int shift_y = static_cast<int>(std::lround(share * (centre_y - tail_y / tail_ink)));
  // A canvas holding the base and the moved tail; the tail can only come
  // closer to the base's centre, so the derived glyph's box bounds it too.
  const int left = std::min(base.x, derived.x + std::min(0, shift_x));
  const int top = std::min(base.y, derived.y + std::min(0, shift_y));
  const int right = std::max(base.x + b.width, derived.x + d.width + std::max(0, shift_x));
  const int bottom = std::max(base.y + b.height, derived.y + d.height + std::max(0, shift_y));
  Glyph canvas = Glyph::blank(right - left, bottom - top);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.get(x, y)) canvas.set(x + base.x - left, y + base.y - top);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      if (d.get(x, y) && !base.glyph.get(x + derived.x - base.x, y + derived.y - base.y))
        canvas.set(x + derived.x + shift_x - left, y + derived.y + shift_y - top);
  out = crop_to_ink(canvas);
  return !out.empty();
}

}  // namespace builder
