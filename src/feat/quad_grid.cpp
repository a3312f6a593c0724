#include "feat/quad_grid.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// Counter slot of each quad code: its direction, or the unused slot 4.
constexpr uint8_t quad_slot[16] = {4, 4, 4, 2, 4, 0, 1, 1, 4, 3, 0, 3, 2, 3, 1, 4};

// Marks the black pixels of one bitmap row in its grid row `dst` (pixel 0 of
// the rectangle at dst[0]). Reads only the bytes holding the row's pixels;
// a zero byte is skipped whole.
void unpack_row(uint8_t *dst, const uint8_t *src, int bit_offset, int width) noexcept {
  const int last_bit = bit_offset + width - 1;  // in bits from src[0]'s leftmost pixel
  const int last_byte = last_bit / 8;
  for (int k = 0; k <= last_byte; ++k) {
    unsigned v = src[k];
    if (v == 0) continue;
    if (k == 0) v &= 0xFFu >> bit_offset;
    if (k == last_byte) v &= (0xFF00u >> (last_bit % 8 + 1)) & 0xFFu;
    while (v != 0) {
      const int b = std::countl_zero(static_cast<uint8_t>(v));  // leftmost black pixel
      v &= ~(0x80u >> b);
      dst[k * 8 + b - bit_offset] = 8;
    }
  }
}

}  // namespace

int ofeat_unpack_grid(uint8_t *grid, const uint8_t *first_byte, int bytes_per_row, int *height,
                      int bit_offset, int *width) noexcept {
  const int w = *width, h = *height;
  if (w <= 0) return -1;
  // Sizes the grid cannot hold are refused rather than written past it.
  if (w > ofeat_max_side || h < 1 || h > ofeat_max_side || bit_offset < 0 || bit_offset > 7)
    return -1;

  const int ratio = (100 * h) / w;
  int f = 0, g = 0;  // horizontal and vertical padding on each side
  if (ratio < 40)
    g = (2 * w - 5 * h) / 10;
  else if (ratio > 250)
    f = (2 * h - 5 * w) / 10;
  const int wp = w + 2 * f, hp = h + 2 * g;
  const int grid_w = wp + 2;
  std::memset(grid, 0, static_cast<size_t>(grid_w) * static_cast<size_t>(hp + 2));

  uint8_t *dst = grid + static_cast<size_t>(g + 1) * grid_w + (f + 1);
  const uint8_t *src = first_byte;
  for (int j = 0; j < h; ++j, dst += grid_w, src += bytes_per_row)
    unpack_row(dst, src, bit_offset, w);

  *width = wp;
  *height = hp;
  return 0;
}

void ofeat_count_quads(const uint8_t *grid, int grid_w, int x0, int x1, int y0, int y1,
                       int16_t counts[4]) noexcept {
  uint16_t n[5] = {};
  if (x0 <= x1) {
    for (int r = y0; r <= y1; ++r) {
      const uint8_t *top = grid + static_cast<size_t>(r) * grid_w;
      const uint8_t *bot = top + grid_w;
      // Black is 8 (bit 3): the column entering on the right supplies bit 2
      // from the top row (8 >> 1) and bit 3 from the bottom row; the shift
      // moves the previous right column to bits 0 and 1.
      unsigned code = static_cast<unsigned>(top[x0] >> 1) | bot[x0];
      for (int c = x0; c <= x1; ++c) {
        code = (code >> 2) | static_cast<unsigned>(top[c + 1] >> 1) | bot[c + 1];
        if (code - 1u < 14u) ++n[quad_slot[code]];  // neither all white nor all black
      }
    }
  }
  for (int d = 0; d < 4; ++d) counts[d] = static_cast<int16_t>(n[d]);
}
