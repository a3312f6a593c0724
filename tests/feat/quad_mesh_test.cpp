// The four-direction quad meshes: band split, tent folding, size scaling,
// hand-computed vectors of small pictures, refusals, and a straightforward
// per-pixel reference compared on random bitmaps for every mesh size.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "feat/extractor.h"
#include "feat/quad_mesh.h"
#include "common/bitmaps.h"
#include "common/test_util.h"
#include "quad_reference.h"

namespace {

using Vec = std::vector<int16_t>;

using quadref::Member;
const Member kMembers[] = {{4, &ofeat_quad_mesh4},
                           {5, &ofeat_quad_mesh5},
                           {6, &ofeat_quad_mesh6},
                           {7, &ofeat_quad_mesh7}};

TEST(QuadMeshBands, Split) {
  struct Case {
    int count, n;
    std::vector<int> sizes;
  };
  const Case cases[] = {
      {41, 4, {5, 6, 6, 6, 6, 6, 6}},         // W' = 40
      {101, 4, {14, 14, 15, 15, 15, 14, 14}},  // W' = 100
      {6, 4, {0, 1, 1, 1, 1, 1, 1}},          // W' = 5: band 0 empty
      {14, 4, {2, 2, 2, 2, 2, 2, 2}},         // a multiple of the band count
      {2, 4, {0, 0, 0, 1, 1, 0, 0}},
      {11, 5, {1, 1, 1, 1, 2, 2, 1, 1, 1}},
      {21, 6, {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
      {20, 7, {1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " positions, N " << c.n);
    const int bands = 2 * c.n - 1;
    int start[ofeat_max_bands], end[ofeat_max_bands];
    ofeat_split_bands(c.count, c.n, start, end);
    int s = 0;
    for (int i = 0; i < bands; ++i) {
      EXPECT_EQ(start[i], s) << "band " << i;
      EXPECT_EQ(end[i], s + c.sizes[static_cast<size_t>(i)] - 1) << "band " << i;
      s += c.sizes[static_cast<size_t>(i)];
    }
  }
  int start[7], end[7];  // the W' = 40 example spelled out
  ofeat_split_bands(41, 4, start, end);
  EXPECT_EQ(std::vector<int>(start, start + 7), (std::vector<int>{0, 5, 11, 17, 23, 29, 35}));
  EXPECT_EQ(std::vector<int>(end, end + 7), (std::vector<int>{4, 10, 16, 22, 28, 34, 40}));
}

TEST(QuadMeshFolding, Weights) {
  struct Cell {
    int j, i, d;
    int16_t v;
  };
  struct Out {
    int d, r, c;
    int16_t v;
  };
  struct Case {
    const char *what;
    std::vector<Cell> cells;
    std::vector<Out> expected;  // every other value is 0
  };
  const std::vector<Case> cases = {
      {"mesh cell: weight 4", {{6, 6, 3, 7}}, {{3, 3, 3, 28}}},
      {"between two columns: 2 each", {{0, 1, 0, 3}}, {{0, 0, 0, 6}, {0, 0, 1, 6}}},
      {"between two rows: 2 each", {{3, 6, 1, 5}}, {{1, 1, 3, 10}, {1, 2, 3, 10}}},
      {"between four: 1 each",
       {{1, 1, 2, 9}},
       {{2, 0, 0, 9}, {2, 0, 1, 9}, {2, 1, 0, 9}, {2, 1, 1, 9}}},
      {"sums wrap at 16 bits", {{2, 2, 0, 10000}}, {{0, 1, 1, static_cast<int16_t>(40000 - 65536)}}},
      {"negative counts wrap too",
       {{2, 2, 1, -32768}, {2, 3, 1, 1}},
       {{1, 1, 1, 2}, {1, 1, 2, 2}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int16_t cells[49][4] = {};
    for (const Cell &cell : c.cells) cells[cell.j * 7 + cell.i][cell.d] = cell.v;
    Vec expected(64, 0), out(64, 99);
    for (const Out &o : c.expected) expected[static_cast<size_t>(o.d * 16 + o.r * 4 + o.c)] = o.v;
    ofeat_tent_weight(4, cells, out.data());
    EXPECT_EQ(out, expected);
  }
}

TEST(QuadMeshScaling, Multipliers) {
  struct Case {
    int wp, hp;
    int16_t in;
    int16_t m0, m1, m2;  // expected products for the directions 0, 1 (and 3), 2
  };
  const Case cases[] = {
      {40, 40, 1, 99, 99, 99},
      {100, 40, 1, 39, 62, 99},  // square root of 3861, truncated
      {1, 1, 1, 3968, 3968, 3968},
      {266, 105, 1, 14, 22, 37},  // square root of 518
      {40, 40, -3, -297, -297, -297},
      {40, 40, 1000, static_cast<int16_t>(99000 - 65536), static_cast<int16_t>(99000 - 65536),
       static_cast<int16_t>(99000 - 65536)},  // low 16 bits kept
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.wp << " x " << c.hp << " value " << c.in);
    Vec out(64, c.in);
    ofeat_scale_by_size(4, c.wp, c.hp, out.data());
    const int16_t plane_value[4] = {c.m0, c.m1, c.m2, c.m1};
    for (int k = 0; k < 64; ++k) ASSERT_EQ(out[static_cast<size_t>(k)], plane_value[k / 16]) << k;
  }
}

// Runs an extractor on the rectangle (x, 0, w, h) of a bitmap.
int run(const Member &m, const testutil::Bitmap &bm, int x, int w, int h, Vec &out) {
  out.assign(static_cast<size_t>(4 * m.n * m.n), -12345);
  return m.fn(bm.bits.data(), bm.bytes_per_row, h, x, w, out.data(), nullptr);
}

TEST(QuadMesh, BlankRectangleGivesZeros) {
  testutil::Bitmap bm(80, 40);
  bm.fill_rect(0, 0, 5, 40);  // ink beside the rectangle only
  bm.fill_rect(65, 0, 15, 40);
  for (const Member &m : kMembers) {
    Vec out;
    ASSERT_EQ(run(m, bm, 5, 60, 40, out), 0);
    EXPECT_EQ(out, Vec(static_cast<size_t>(4 * m.n * m.n), 0)) << "N " << m.n;
  }
}

// Expected N = 4 vector with one plane given (row-major 4 x 4), others 0.
Vec one_plane(int d, const std::vector<int16_t> &plane) {
  Vec v(64, 0);
  for (size_t k = 0; k < 16; ++k) v[static_cast<size_t>(d) * 16 + k] = plane[k];
  return v;
}

TEST(QuadMesh, HandComputedPictures) {
  // Solid 20 x 20 block: 21 window positions, 3 per band each way. The top
  // and bottom edges give direction 0 (band counts 2, 3, 3, 3, 3, 3, 2 in row
  // bands 0 and 6), the sides direction 2; corners count nothing. Folded:
  // 14, 24, 24, 14 along the outer mesh rows; scaled by 3968 / 20 = 198.
  Vec solid = one_plane(0, {2772, 4752, 4752, 2772, 0, 0, 0, 0, 0, 0, 0, 0,
                            2772, 4752, 4752, 2772});
  const Vec side = one_plane(2, {2772, 0, 0, 2772, 4752, 0, 0, 4752, 4752, 0, 0, 4752,
                                 2772, 0, 0, 2772});
  for (size_t k = 32; k < 48; ++k) solid[k] = side[k];
  // One-pixel vertical line, 20 high: padded to W' = 7, the windows on both
  // its sides fall in the middle column band, counts 4, 6, ..., 6, 4 down
  // the row bands, folded into mesh columns 1 and 2; its ends count nothing.
  const Vec line = one_plane(2, {0, 2772, 2772, 0, 0, 4752, 4752, 0, 0, 4752, 4752, 0,
                                 0, 2772, 2772, 0});
  struct Case {
    const char *what;
    int x, w, h;
    Vec expected;
  };
  const Case cases[] = {
      {"solid block", 3, 20, 20, solid},
      {"vertical line", 9, 1, 20, line},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testutil::Bitmap bm(c.x + c.w + 5, c.h);
    bm.fill_rect(c.x, 0, c.w, c.h);
    Vec out;
    ASSERT_EQ(run(kMembers[0], bm, c.x, c.w, c.h, out), 0);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(QuadMesh, SolidRectanglesCountOnlyTheirOutline) {
  // Whatever the size and mesh, a solid block has no diagonal windows.
  for (const Member &m : kMembers)
    for (int side : {5, 37, 266}) {
      testutil::Bitmap bm(side, side);
      bm.fill_rect(0, 0, side, side);
      Vec out;
      ASSERT_EQ(run(m, bm, 0, side, side, out), 0);
      const size_t plane = static_cast<size_t>(m.n * m.n);
      long sum[4] = {};
      for (size_t k = 0; k < 4 * plane; ++k) sum[k / plane] += out[k];
      for (size_t k = 0; k < plane; ++k) EXPECT_EQ(out[plane + k] | out[3 * plane + k], 0);
      EXPECT_GT(sum[0], 0);
      EXPECT_GT(sum[2], 0);
    }
}

TEST(QuadMesh, NonPositiveWidthLeavesOutputUntouched) {
  testutil::Bitmap bm(16, 16);
  bm.fill_rect(2, 2, 10, 10);
  for (const Member &m : kMembers)
    for (int w : {0, -1, -300}) {
      Vec out;
      EXPECT_EQ(run(m, bm, 0, w, 16, out), -1);
      EXPECT_EQ(out, Vec(static_cast<size_t>(4 * m.n * m.n), -12345));
    }
}

// ---- An independent per-pixel reference -----------------------------------

Vec reference_mesh(int n, const std::vector<uint8_t> &bytes, int bpr, int x, int w, int h) {
  const quadref::BandCounts counts = quadref::band_counts(n, bytes, bpr, x, w, h);
  auto V = [&](int j, int i, int d) { return counts.at(j, i, d); };
  const long mult[4] = {counts.m0, counts.m1, counts.m2, counts.m1};
  Vec out(static_cast<size_t>(4 * n * n));
  for (int d = 0; d < 4; ++d)
    for (int R = 0; R < n; ++R)
      for (int C = 0; C < n; ++C) {
        const int j = 2 * R, i = 2 * C;
        const long m = 4 * V(j, i, d) +
                       2 * (V(j, i - 1, d) + V(j, i + 1, d) + V(j - 1, i, d) + V(j + 1, i, d)) +
                       V(j - 1, i - 1, d) + V(j - 1, i + 1, d) + V(j + 1, i - 1, d) + V(j + 1, i + 1, d);
        const auto m16 = static_cast<int16_t>(static_cast<uint16_t>(m & 0xFFFF));
        out[static_cast<size_t>(d * n * n + R * n + C)] =
            static_cast<int16_t>(static_cast<uint16_t>((m16 * mult[d]) & 0xFFFF));
      }
  return out;
}

TEST(QuadMesh, MatchesPerPixelReference) {
  quadref::expect_matches_reference(kMembers,
                                    {{1, 1}, {1, 266}, {266, 1}, {266, 266}, {5, 5}, {100, 30},
                                     {10, 30}, {2, 3}, {4, 266}, {266, 9}},
                                    2024, 40, reference_mesh);
}

}  // namespace
