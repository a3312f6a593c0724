// The counting half of the per-pixel quad-mesh references: bands of the
// padded rectangle, 2 x 2 window directions counted per band cell, and the
// direction multipliers before any scaling by tenths; and the check of an
// extractor family against its reference.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "common/bitmaps.h"
#include "feat/extractor.h"

namespace quadref {

// One extractor of a family and its mesh side N.
struct Member {
  int n;
  ofeat_extractor_fn fn;
};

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

// Every member against reference(N, bytes, bpr, x, w, h) on the boundary
// sizes `sizes`, then on `randoms` random sizes from `seed`: dense noise
// (sums that wrap) for odd cases, a filled disc for even ones. Every bitmap
// ends exactly at the rectangle's last byte, so ASan catches a read past it.
template <size_t M, class Reference>
void expect_matches_reference(const Member (&members)[M], std::vector<std::pair<int, int>> sizes,
                              uint32_t seed, int randoms, Reference reference) {
  std::mt19937 rng(seed);
  for (int k = 0; k < randoms; ++k)
    sizes.emplace_back(1 + static_cast<int>(rng() % 266), 1 + static_cast<int>(rng() % 266));
  for (size_t k = 0; k < sizes.size(); ++k) {
    const auto [w, h] = sizes[k];
    const testutil::Picture p = testutil::random_disc_or_noise(rng, w, h, k % 2 != 0);
    for (const Member &m : members) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " at x " << p.x << ", N " << m.n);
      std::vector<int16_t> out(static_cast<size_t>(4 * m.n * m.n));
      ASSERT_EQ(m.fn(p.bytes.data(), p.bpr, h, p.x, w, out.data(), nullptr), 0);
      ASSERT_EQ(out, reference(m.n, p.bytes, p.bpr, p.x, w, h));
    }
  }
}

}  // namespace quadref
