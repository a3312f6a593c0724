// Test bitmaps that end exactly where the rectangle does, so ASan catches
// any read past the rectangle's last byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace testutil {

// A bitmap whose allocation ends exactly at the last byte that holds a
// pixel of the rectangle (x, 0, w, h); rows are `slack` bytes longer than
// needed. Pixels are addressed within the rectangle: (i, j) is bit x + i of
// row j, j = 0 the top row.
struct Picture {
  int x, w, h, bpr;
  std::vector<uint8_t> bytes;
  Picture(int x_, int w_, int h_, int slack = 0)
      : x(x_), w(w_), h(h_), bpr((x_ + w_ + 7) / 8 + slack),
        bytes(static_cast<size_t>(h_ - 1) * bpr + (x_ + w_ - 1) / 8 + 1, 0) {}
  void set(int i, int j) {
    const int px = x + i;
    bytes[static_cast<size_t>(j) * bpr + px / 8] |= static_cast<uint8_t>(0x80 >> (px % 8));
  }
  bool get(int i, int j) const {
    const int px = x + i;
    return (bytes[static_cast<size_t>(j) * bpr + px / 8] >> (7 - px % 8)) & 1;
  }
  void fill(int i0, int j0, int wi, int hj) {
    for (int j = j0; j < j0 + hj; ++j)
      for (int i = i0; i < i0 + wi; ++i) set(i, j);
  }
};

// A w x h rectangle at a random bit offset (0 to 19) with 0 to 2 bytes of
// row slack. With `noise`, every pixel from the row start to the
// rectangle's end is ink with a random density of 0 to 7 eighths (dense
// textures whose sums wrap); otherwise a filled disc of random centre and
// radius, and ink in every pixel left of the rectangle.
inline Picture random_disc_or_noise(std::mt19937 &rng, int w, int h, bool noise) {
  const int x = static_cast<int>(rng() % 20);
  const int slack = static_cast<int>(rng() % 3);
  Picture p(x, w, h, slack);
  const int cx = static_cast<int>(rng() % (w + 1)), cy = static_cast<int>(rng() % (h + 1));
  const int rad = 1 + static_cast<int>(rng() % 60);
  const unsigned density = rng() % 8;
  for (int j = 0; j < h; ++j)
    for (int i = -x; i < w; ++i) {
      const bool on = noise ? rng() % 8 < density
                            : (i - cx) * (i - cx) + (j - cy) * (j - cy) <= rad * rad || i < 0;
      if (on) p.set(i, j);
    }
  return p;
}

}  // namespace testutil
