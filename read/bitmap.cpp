/*
 * Measures, cuts and pads 1-bit bitmaps and counts their ink and its connected pieces. ink_box and
 * ink_count read whole bytes through row_byte, so stray padding bits are not taken for ink; the
 * others go pixel by pixel through get and set, which check the range themselves. Inputs stay
 * unchanged and nothing is kept between calls.
 */
#include "read/bitmap.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace reading {

namespace {

// The bits of byte `i` of a row that are pixels of the glyph: the last byte's
// padding is masked off, whatever it holds.
uint8_t row_byte(const Bitmap &g, const uint8_t *row, int i) {
  const int pixels = g.width - 8 * i;
  // At width 10, byte 1 holds 2 pixels: 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0 keeps the top
  // two bits.
  return pixels >= 8 ? row[i] : static_cast<uint8_t>(row[i] & (0xFF00u >> pixels));
}

}  // namespace

// Both work a byte at a time (this runs on every piece and line a page holds).
orec_rect_t ink_box(const Bitmap &g) {
  int x0 = g.width, y0 = g.height, x1 = -1, y1 = -1;
  for (int y = 0; y < g.height; ++y) {
    const uint8_t *row = g.bits.data() + static_cast<size_t>(y) * g.bytes_per_row;
    int first = -1, last = -1;
    for (int i = 0; i < g.bytes_per_row; ++i)
      if (row_byte(g, row, i) != 0) {
        if (first < 0) first = i;
        last = i;
      }
    if (first < 0) continue;
    // Bit 7 is the leftmost pixel: byte 1 holding 0x20 has two leading zeros, so x is 8 + 2 = 10.
    x0 = std::min(x0, 8 * first + std::countl_zero(row_byte(g, row, first)));
    x1 = std::max(x1, 8 * last + 7 - std::countr_zero(row_byte(g, row, last)));
    y0 = std::min(y0, y);
    y1 = y;
  }
  // Without ink x1 is still -1, and the subtraction below would give a negative size.
  if (x1 < 0) return orec_rect_t{0, 0, 0, 0};
  return orec_rect_t{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

Bitmap crop(const Bitmap &g, const orec_rect_t &r) {
  int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
  int x1 = std::min(g.width, r.x + r.width), y1 = std::min(g.height, r.y + r.height);
  // A rectangle wholly outside leaves x1 below x0; the clamp makes that an empty bitmap.
  Bitmap out = Bitmap::blank(std::max(0, x1 - x0), std::max(0, y1 - y0));
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      if (g.get(x0 + x, y0 + y)) out.set(x, y);
  return out;
}

Bitmap crop_to_ink(const Bitmap &g) { return crop(g, ink_box(g)); }

// A negative m trims instead, since set drops pixels that land outside.
Bitmap pad(const Bitmap &g, int m) {
  Bitmap out = Bitmap::blank(g.width + 2 * m, g.height + 2 * m);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.get(x, y)) out.set(x + m, y + m);
  return out;
}

long ink_count(const Bitmap &g) {
  long n = 0;
  for (int y = 0; y < g.height; ++y) {
    const uint8_t *row = g.bits.data() + static_cast<size_t>(y) * g.bytes_per_row;
    for (int i = 0; i < g.bytes_per_row; ++i) n += std::popcount(row_byte(g, row, i));
  }
  return n;
}

// The number of 8-connected pieces of ink.
int count_pieces(const Bitmap &g) {
  std::vector<uint8_t> seen(static_cast<size_t>(g.width) * g.height, 0);
  std::vector<std::pair<int, int>> stack;
  int pieces = 0;
  for (int sy = 0; sy < g.height; ++sy)
    for (int sx = 0; sx < g.width; ++sx) {
      if (!g.get(sx, sy) || seen[static_cast<size_t>(sy) * g.width + sx]) continue;
      ++pieces;
      seen[static_cast<size_t>(sy) * g.width + sx] = 1;
      stack.assign(1, {sx, sy});
      while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= g.width || ny >= g.height || !g.get(nx, ny)) continue;
            uint8_t &s = seen[static_cast<size_t>(ny) * g.width + nx];
            // Marked when pushed, not when popped, so a pixel with several ink neighbours enters
            // the stack once.
            if (!s) s = 1, stack.push_back({nx, ny});
          }
      }
    }
  return pieces;
}

}  // namespace reading
