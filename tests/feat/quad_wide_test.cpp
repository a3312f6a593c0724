// The wide-kernel quad meshes: selection, the folding kernel by offset, the
// scaling by tenths, refusals, and a straightforward per-pixel reference
// compared on random bitmaps for every mesh size.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "feat/extractor.h"
#include "feat/quad_wide.h"
#include "common/bitmaps.h"
#include "quad_reference.h"

namespace {

using Vec = std::vector<int16_t>;

using quadref::Member;
// The mesh side in each row sizes the output buffers (4 * N * N values) and picks the reference's
// band order through kOrder[n - 4], so it has to agree with the extractor beside it and stay
// within 4 to 7.
const Member kMembers[] = {{4, &ofeat_quad_wide4},
                           {5, &ofeat_quad_wide5},
                           {6, &ofeat_quad_wide6},
                           {7, &ofeat_quad_wide7}};

// A function comes back only for square meshes of side 4 to 7 with 4 directions; near misses, such
// as 4 x 5 or 16 directions, must give nullptr.
TEST(QuadWideSelect, TypeOneRows) {
  struct Case {
    int mesh_w, mesh_h, directions;
    ofeat_extractor_fn expected;
  };
  const Case cases[] = {
      {4, 4, 4, &ofeat_quad_wide4}, {5, 5, 4, &ofeat_quad_wide5}, {6, 6, 4, &ofeat_quad_wide6},
      {7, 7, 4, &ofeat_quad_wide7}, {4, 5, 4, nullptr},           {8, 8, 4, nullptr},
      {3, 3, 4, nullptr},           {6, 6, 16, nullptr},          {7, 7, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mesh_w << "x" << c.mesh_h << " " << c.directions);
    // The work size pointer is optional: the choice has to be the same with and without it.
    EXPECT_EQ(ofeat_select(1, c.mesh_w, c.mesh_h, c.directions, 5, nullptr), c.expected);
    int work_size = -4242;  // never written for type 1
    EXPECT_EQ(ofeat_select(1, c.mesh_w, c.mesh_h, c.directions, 5, &work_size), c.expected);
    EXPECT_EQ(work_size, -4242);
  }
}

TEST(QuadWideFolding, KernelByOffset) {
  // One count in one band cell (N = 4, 7 x 7 band cells); the listed mesh
  // cells receive it with the kernel weight of their offset, the rest 0.
  struct Out {
    int r, c;
    int16_t v;
  };
  struct Case {
    const char *what;
    // Band row, band column and direction of the single count. Mesh cell (r, c) is centred on band
    // cell (2r, 2c), so the count at (0, 1) is one column from mesh cells (0, 0) and (0, 1),
    // weight 11, and a knight's move from (1, 0) and (1, 1), weight 1.
    int j, i, d;
    int16_t count;
    std::vector<Out> expected;
  };
  const std::vector<Case> cases = {
      {"corner mesh cell", 0, 0, 0, 1, {{0, 0, 19}, {0, 1, 2}, {1, 0, 2}}},
      {"between two columns", 0, 1, 1, 1, {{0, 0, 11}, {0, 1, 11}, {1, 0, 1}, {1, 1, 1}}},
      {"between two rows", 3, 2, 2, 1, {{1, 1, 11}, {2, 1, 11}, {1, 0, 1}, {1, 2, 1}, {2, 0, 1}, {2, 2, 1}}},
      {"between four", 1, 1, 3, 1, {{0, 0, 6}, {0, 1, 6}, {1, 0, 6}, {1, 1, 6}}},
      {"interior mesh cell", 2, 2, 0, 1, {{1, 1, 19}, {0, 1, 2}, {2, 1, 2}, {1, 0, 2}, {1, 2, 2}}},
      {"products wrap at 16 bits", 2, 2, 0, 2000,
       {{1, 1, static_cast<int16_t>(38000 - 65536)}, {0, 1, 4000}, {2, 1, 4000}, {1, 0, 4000}, {1, 2, 4000}}},
      {"negative counts", 6, 5, 2, -3, {{3, 2, -33}, {3, 3, -33}, {2, 2, -3}, {2, 3, -3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int16_t cells[49][4] = {};
    cells[c.j * 7 + c.i][c.d] = c.count;
    // The 99 makes a mesh value that the kernel leaves unwritten differ from the expected 0.
    Vec expected(64, 0), out(64, 99);
    for (const Out &o : c.expected) expected[static_cast<size_t>(c.d * 16 + o.r * 4 + o.c)] = o.v;
    ofeat_wide_weight(4, cells, out.data());
    EXPECT_EQ(out, expected);
  }
  // All band cells 1: an interior mesh cell weighs 103, a corner one
  // 19 + 11 + 11 + 6 + 2 + 2 + 1 + 1 = 53, an edge one 19 + 3*11 + 2*6 + 3*2 + 4*1 = 74.
  int16_t ones[169][4];
  for (auto &cell : ones)
    for (int16_t &v : cell) v = 1;
  Vec out(196);
  ofeat_wide_weight(7, ones, out.data());
  for (int d = 0; d < 4; ++d) {
    // Centre of the 7 x 7 mesh, on band cell (6, 6) of 13 x 13, so its whole kernel fits: 19 +
    // 4*11 + 4*6 + 4*2 + 8*1 = 103.
    EXPECT_EQ(out[static_cast<size_t>(d * 49 + 3 * 7 + 3)], 103);
    EXPECT_EQ(out[static_cast<size_t>(d * 49 + 0)], 53);
    EXPECT_EQ(out[static_cast<size_t>(d * 49 + 6 * 7 + 6)], 53);
    EXPECT_EQ(out[static_cast<size_t>(d * 49 + 3)], 74);
  }
}

TEST(QuadWideScaling, MultipliersInTenths) {
  struct Case {
    int wp, hp;
    int16_t in;
    // The division by ten comes after the square root. For 100 x 40 the root of 39 * 99 is 62,
    // giving 6; dividing first would give the root of 3 * 9, which is 5.
    int16_t m0, m1, m2;  // expected products for the directions 0, 1 (and 3), 2
  };
  const Case cases[] = {
      {40, 40, 1, 9, 9, 9},
      {100, 40, 1, 3, 6, 9},    // 39 / 10, sqrt(3861) = 62 / 10, 99 / 10
      {266, 266, 1, 1, 1, 1},   // 14 / 10: the smallest multiplier
      {266, 105, 1, 1, 2, 3},   // 14, sqrt(518) = 22, 37: the root of the undivided product
      {1, 1, 1, 396, 396, 396},
      {40, 40, -5, -45, -45, -45},
      {1, 1, 100, static_cast<int16_t>(39600 - 65536), static_cast<int16_t>(39600 - 65536),
       static_cast<int16_t>(39600 - 65536)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.wp << " x " << c.hp << " value " << c.in);
    // Four planes of 5 x 5 values, so k / 25 below is the direction.
    Vec out(100, c.in);
    ofeat_scale_by_size_tenth(5, c.wp, c.hp, out.data());
    const int16_t plane_value[4] = {c.m0, c.m1, c.m2, c.m1};
    for (int k = 0; k < 100; ++k) ASSERT_EQ(out[static_cast<size_t>(k)], plane_value[k / 25]) << k;
  }
}

TEST(QuadWide, BlankAndRefused) {
  // Ink beside the rectangle only: zeros. Width 0 or less: -1, untouched.
  std::vector<uint8_t> bytes(8 * 30, 0);
  // Inks pixels 0 to 3 and 60 to 63 of each row, right up to both sides of the rectangle, which
  // covers pixels 4 to 59.
  for (int j = 0; j < 30; ++j) bytes[static_cast<size_t>(j) * 8] = 0xF0, bytes[static_cast<size_t>(j) * 8 + 7] = 0x0F;
  for (const Member &m : kMembers) {
    SCOPED_TRACE(m.n);
    const size_t size = static_cast<size_t>(4 * m.n * m.n);
    Vec out(size, -1);
    ASSERT_EQ(m.fn(bytes.data(), 8, 30, 4, 56, out.data(), nullptr), 0);
    EXPECT_EQ(out, Vec(size, 0));
    for (int w : {0, -1, -266}) {
      Vec untouched(size, 77);
      EXPECT_EQ(m.fn(bytes.data(), 8, 30, 4, w, untouched.data(), nullptr), -1);
      EXPECT_EQ(untouched, Vec(size, 77));
    }
  }
}

// ---- An independent per-pixel reference -----------------------------------

Vec reference_wide(int n, const std::vector<uint8_t> &bytes, int bpr, int x, int w, int h) {
  const quadref::BandCounts counts = quadref::band_counts(n, bytes, bpr, x, w, h);
  const int b = counts.b;
  // Weight by offset: 19 own, 11 edge, 6 diagonal, 2 two along, 1 knight.
  auto weight = [](int du, int dv) {
    const int a = du < 0 ? -du : du, c = dv < 0 ? -dv : dv;
    if (a > 2 || c > 2) return 0;
    static const int t[3][3] = {{19, 11, 2}, {11, 6, 1}, {2, 1, 0}};
    return t[a][c];
  };
  const long mult[4] = {counts.m0 / 10, counts.m1 / 10, counts.m2 / 10, counts.m1 / 10};
  Vec out(static_cast<size_t>(4 * n * n));
  for (int d = 0; d < 4; ++d)
    for (int R = 0; R < n; ++R)
      for (int C = 0; C < n; ++C) {
        long m = 0;
        // Visits the whole band grid instead of a neighbourhood, so mesh cells at the border need
        // no special case: kernel parts outside the grid simply add nothing.
        for (int j = 0; j < b; ++j)
          for (int i = 0; i < b; ++i)
            m += weight(j - 2 * R, i - 2 * C) * counts.at(j, i, d);
        // Wrapping the sum before scaling leaves the low 16 bits of the product unchanged and
        // keeps the product small.
        const auto m16 = static_cast<int16_t>(static_cast<uint16_t>(m & 0xFFFF));
        out[static_cast<size_t>(d * n * n + R * n + C)] =
            static_cast<int16_t>(static_cast<uint16_t>((m16 * mult[d]) & 0xFFFF));
      }
  return out;
}

TEST(QuadWide, MatchesPerPixelReference) {
  // The fixed sizes include padding in height (266 x 1), padding in width (1 x 266) and rectangles
  // with fewer window positions than bands, such as 1 x 1 with 2 positions for at least 7 bands,
  // which leaves some bands empty.
  quadref::expect_matches_reference(kMembers,
                                    {{1, 1}, {1, 266}, {266, 1}, {266, 266}, {5, 5}, {100, 30},
                                     {10, 30}, {2, 3}, {40, 40}, {266, 9}},
                                    1103, 30, reference_wide);
}

}  // namespace
