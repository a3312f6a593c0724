// A rendered glyph copied into a bitmap at a bit offset, for recognitions of
// a rectangle that does not start on a byte boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "glyph.h"

namespace testutil {

// The glyph from bit `x` of each row: the rectangle is (x, 0, width - x,
// height), rows one byte longer than needed.
struct PlacedGlyph {
  int width, height, bytes_per_row, x;
  std::vector<uint8_t> bits;
};

inline PlacedGlyph place(const builder::Glyph &g, int x) {
  PlacedGlyph im{g.width + x, g.height, (g.width + x + 7) / 8 + 1, x, {}};
  im.bits.assign(static_cast<size_t>(im.bytes_per_row) * im.height, 0);
  for (int y = 0; y < g.height; ++y)
    for (int c = 0; c < g.width; ++c)
      if (g.bits[static_cast<size_t>(y) * g.bytes_per_row + c / 8] & (0x80 >> (c % 8))) {
        const int px = c + x;
        im.bits[static_cast<size_t>(y) * im.bytes_per_row + px / 8] |= static_cast<uint8_t>(0x80 >> (px % 8));
      }
  return im;
}

}  // namespace testutil
