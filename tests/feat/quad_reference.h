// The counting half of the per-pixel quad-mesh references: bands of the
// padded rectangle, 2 x 2 window directions counted per band cell, and the
// direction multipliers before any scaling by tenths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quadref {

inline const std::vector<int> kOrder[] = {{3, 4, 2, 5, 1, 6},
                                          {4, 5, 3, 6, 2, 7, 1, 8},
                                          {5, 6, 4, 7, 3, 8, 2, 9, 1, 10},
                                          {6, 7, 5, 8, 4, 9, 3, 10, 2, 11, 1, 12}};

// Band of each of `count` positions.
inline std::vector<int> band_of_positions(int count, int n) {
  const int b = 2 * n - 1;
  std::vector<int> size(static_cast<size_t>(b), count / b);
  for (int t = 0; t < count % b; ++t) ++size[static_cast<size_t>(kOrder[n - 4][static_cast<size_t>(t)])];
  std::vector<int> band;
  for (int i = 0; i < b; ++i) band.insert(band.end(), static_cast<size_t>(size[static_cast<size_t>(i)]), i);
  return band;
}

struct BandCounts {
  int b = 0;              // bands each way, 2 N - 1
  long m0 = 0, m1 = 0, m2 = 0;  // multipliers of directions 0, 1 and 3, 2
  std::vector<long> v;    // b x b band cells of 4 directions
  // The count of band cell (j, i) in direction d wrapped to 16 bits; 0
  // outside the band grid.
  long at(int j, int i, int d) const {
    if (j < 0 || j >= b || i < 0 || i >= b) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(v[static_cast<size_t>((j * b + i) * 4 + d)]));
  }
};

// The counts of the rectangle (x, 0, w, h) for an N x N mesh.
inline BandCounts band_counts(int n, const std::vector<uint8_t> &bytes, int bpr, int x, int w, int h) {
  auto ink = [&](int i, int j) {  // pixel of the rectangle, per bit
    const int px = x + i;
    return (bytes[static_cast<size_t>(j) * bpr + px / 8] >> (7 - px % 8)) & 1;
  };
  const int ratio = 100 * h / w;
  const int f = ratio > 250 ? (2 * h - 5 * w) / 10 : 0;
  const int g = ratio < 40 ? (2 * w - 5 * h) / 10 : 0;
  const int wp = w + 2 * f, hp = h + 2 * g;
  auto grid = [&](int c, int r) {  // padded grid pixel, border included
    const int i = c - 1 - f, j = r - 1 - g;
    return (i >= 0 && i < w && j >= 0 && j < h) ? ink(i, j) : 0;
  };
  static const int dir[16] = {-1, -1, -1, 2, -1, 0, 1, 1, -1, 3, 0, 3, 2, 3, 1, -1};
  BandCounts out;
  const int b = out.b = 2 * n - 1;
  const std::vector<int> col_band = band_of_positions(wp + 1, n);
  const std::vector<int> row_band = band_of_positions(hp + 1, n);
  out.v.assign(static_cast<size_t>(b * b * 4), 0);
  for (int r = 0; r <= hp; ++r)
    for (int c = 0; c <= wp; ++c) {
      const int code = grid(c, r) + 2 * grid(c, r + 1) + 4 * grid(c + 1, r) + 8 * grid(c + 1, r + 1);
      if (dir[code] >= 0)
        ++out.v[static_cast<size_t>((row_band[static_cast<size_t>(r)] * b + col_band[static_cast<size_t>(c)]) * 4 + dir[code])];
    }
  out.m0 = 3968 / wp;
  out.m2 = 3968 / hp;
  while ((out.m1 + 1) * (out.m1 + 1) <= out.m0 * out.m2) ++out.m1;
  return out;
}

}  // namespace quadref
