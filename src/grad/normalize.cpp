#include "grad/normalize.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr int samples = 62;  // samples per side
constexpr int side = 64;     // output image side, frame included

// Offset of sample k (0..61) within a side of n pixels: the last pixel of
// the k-th of 62 equal parts. 1057 / 65536 is just under 1/62, so sample 61
// is always pixel n - 1. Unsigned 32-bit fixed point; for every n the
// result stays below n (without wrapping it is at most 0.99997 n, and a
// wrapped product shifted down is below 65536 < n).
inline uint32_t sample_position(int k, uint32_t n) noexcept {
  return (static_cast<uint32_t>(k + 1) * n * 1057u) >> 16;
}

// One sampled row or column as a part of a pixel address: a byte offset
// from the first row's first byte and a mask. A row tap carries the mask
// 0xFF, so the byte is first_row[a.offset + b.offset] and the pixel's bit
// a.mask & b.mask for one row tap and one column tap.
struct Tap {
  ptrdiff_t offset;
  uint8_t mask;
};

// The eight pixels of a byte as eight bytes of 0 or 1, the leftmost (the
// highest bit) first.
struct ByteBits {
  uint8_t v[256][8];
};
constexpr ByteBits make_byte_bits() {
  ByteBits t{};
  for (int b = 0; b < 256; ++b)
    for (int k = 0; k < 8; ++k) t.v[b][k] = static_cast<uint8_t>((b >> (7 - k)) & 1);
  return t;
}
constexpr ByteBits byte_bits = make_byte_bits();

// The first `bits` pixels of a row, a byte each, from the row's bytes
// (which it reads no further than the last byte holding one of them).
void row_pixels(const uint8_t *row, size_t bits, uint8_t *out) noexcept {
  const size_t bytes = (bits + 7) / 8;
  for (size_t i = 0; i < bytes; ++i) std::memcpy(out + 8 * i, byte_bits.v[row[i]], 8);
}

}  // namespace

int ograd_normalize(const uint8_t *first_row, int bytes_per_row, int height, int x, int width,
                    uint8_t *out, int rotation) noexcept {
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) {
    std::fputs("normalize: rotation error.\n", stderr);
    return -1;
  }
  // An empty rectangle or one left of the row has no pixel to sample.
  if (first_row == nullptr || out == nullptr || width < 1 || height < 1 || x < 0) return -1;

  // The position tables, in the call's own storage so that calls may run
  // at the same time. Full-width offsets: no product of the row number and
  // the bytes per row can overflow.
  Tap rows[samples], cols[samples];
  for (int k = 0; k < samples; ++k) {
    const uint32_t sy = sample_position(k, static_cast<uint32_t>(height));
    rows[k] = {static_cast<ptrdiff_t>(sy) * bytes_per_row, 0xFF};
    const size_t bit = static_cast<size_t>(x) + sample_position(k, static_cast<uint32_t>(width));
    cols[k] = {static_cast<ptrdiff_t>(bit / 8), static_cast<uint8_t>(0x80u >> (bit % 8))};
  }

  // The taps of each output row i and column j, in the order the rotation
  // takes them: 90 turns the picture clockwise (output row i is source
  // column i, read from the bottom up), 270 counter-clockwise.
  Tap by_row[samples], by_col[samples];
  for (int k = 0; k < samples; ++k) {
    const int rk = samples - 1 - k;
    switch (rotation) {
      case 0:
        by_row[k] = rows[k];
        by_col[k] = cols[k];
        break;
      case 90:
        by_row[k] = cols[k];
        by_col[k] = rows[rk];
        break;
      case 180:
        by_row[k] = rows[rk];
        by_col[k] = cols[rk];
        break;
      default:  // 270
        by_row[k] = cols[rk];
        by_col[k] = rows[k];
        break;
    }
  }

  // Upright or turned half way, an output row samples one source row: the
  // rectangle's pixels of that row are spread out a byte each first, then
  // picked.
  uint8_t pixels[8 * ((7 + 266 + 7) / 8)];
  const size_t first_byte = static_cast<size_t>(x) / 8, lead = static_cast<size_t>(x) % 8;
  if ((rotation == 0 || rotation == 180) && lead + static_cast<size_t>(width) <= sizeof pixels) {
    size_t picked[samples];
    for (int j = 0; j < samples; ++j)
      picked[j] = lead + sample_position(rotation == 0 ? j : samples - 1 - j, static_cast<uint32_t>(width));
    for (int i = 0; i < samples; ++i) {
      uint8_t *dst = out + (i + 1) * side + 1;
      if (i > 0 && by_row[i].offset == by_row[i - 1].offset) {
        std::memcpy(dst, dst - side, samples);
        continue;
      }
      row_pixels(first_row + by_row[i].offset + first_byte, lead + static_cast<size_t>(width), pixels);
      for (int j = 0; j < samples; ++j) dst[j] = pixels[picked[j]];
    }
    return 0;
  }

  for (int i = 0; i < samples; ++i) {
    const Tap a = by_row[i];
    uint8_t *dst = out + (i + 1) * side + 1;
    // An enlarged picture samples the same source line for several rows.
    if (i > 0 && a.offset == by_row[i - 1].offset && a.mask == by_row[i - 1].mask) {
      std::memcpy(dst, dst - side, samples);
      continue;
    }
    for (int j = 0; j < samples; ++j) {
      const Tap b = by_col[j];
      dst[j] = (first_row[a.offset + b.offset] & a.mask & b.mask) != 0 ? 1 : 0;
    }
  }
  return 0;
}
