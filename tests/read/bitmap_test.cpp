// The byte-wise ink count and box against a pixel-by-pixel reading, on random
// glyphs whose row padding holds junk.
#include "read/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using reading::Bitmap;

orec_rect_t box_by_pixels(const Bitmap &g) {
  // The minimums start past the far edge and the maximums at -1, so the first ink pixel sets all
  // four, and an x1 still at -1 means no ink.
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
  // Both ends are inclusive, hence the + 1: ink from column 2 to column 5 is 4 wide.
  return orec_rect_t{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST(BitmapInk, CountAndBoxMatchAPixelScan) {
  // The fixed seed makes a failing width and density repeatable.
  std::mt19937 rng(7);
  // Widths 1 to 41 give every remainder modulo 8, with and without whole bytes before the last
  // one. Densities 0 and 100 give fully blank and fully inked glyphs.
  for (int w = 1; w <= 41; ++w)
    for (int density : {0, 1, 30, 100}) {
      SCOPED_TRACE(testing::Message() << "width " << w << ", density " << density);
      Bitmap g = Bitmap::blank(w, 1 + w % 9);
      long pixels = 0;
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
          if (static_cast<int>(rng() % 100) < density) {
            g.set(x, y);
            ++pixels;
          }
      // Junk in the padding bits of every row's last byte.
      if (w % 8 != 0)
        for (int y = 0; y < g.height; ++y)
          g.bits[static_cast<size_t>(y) * g.bytes_per_row + g.bytes_per_row - 1] |=
              static_cast<uint8_t>(0xFFu >> (w % 8));
      // The junk must not count. At width 13 the mask is 0xFF >> 5 = 0x07, the three low bits of
      // the second byte, beyond the last pixel.
      EXPECT_EQ(reading::ink_count(g), pixels);
      const orec_rect_t want = box_by_pixels(g), got = reading::ink_box(g);
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.width, want.width);
      EXPECT_EQ(got.height, want.height);
    }
  EXPECT_EQ(reading::ink_count(Bitmap::blank(0, 0)), 0);
  EXPECT_EQ(reading::ink_box(Bitmap::blank(0, 5)).width, 0);
}

}  // namespace
