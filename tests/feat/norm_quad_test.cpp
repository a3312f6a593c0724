// The normalized four-direction extractor: selection, refusals with the
// output and work area untouched, blank and single-pixel pictures, the
// exact vector of a solid rectangle of any size, the clamp on a striped
// picture, full-width offsets, and a plain per-window reference compared on
// random glyphs in a work area of exactly the reported size that starts
// dirty.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "feat/extractor.h"
#include "feat/norm_quad.h"
#include "common/bitmaps.h"

namespace {

using Vec = std::vector<int16_t>;
constexpr int16_t kUntouched = -7;

using testutil::Picture;

// A work area of exactly the reported size, dirty to start with.
struct Work {
  std::vector<uint8_t> block = std::vector<uint8_t>(ofeat_norm_quad4_work_size, 0xA5);
  void *area() { return block.data(); }
};

int extract(const Picture &p, Vec &out, Work &work) {
  out.assign(64, kUntouched);
  return ofeat_norm_quad4(p.bytes.data(), p.bpr, p.h, p.x, p.w, out.data(), work.area());
}

Vec expect_ok(const Picture &p) {
  Work work;
  Vec out;
  EXPECT_EQ(extract(p, out, work), 0);
  return out;
}

TEST(NormQuadSelect, TypeThree) {
  int size = -1;
  EXPECT_EQ(ofeat_select(3, 4, 4, 4, 9, &size), &ofeat_norm_quad4);
  EXPECT_EQ(size, 12173);
  EXPECT_EQ(ofeat_select(3, 4, 4, 4, 0, nullptr), &ofeat_norm_quad4);
  for (auto geometry : {std::array<int, 3>{5, 5, 4}, {4, 4, 16}, {4, 5, 4}, {6, 6, 4}}) {
    size = -1;
    EXPECT_EQ(ofeat_select(3, geometry[0], geometry[1], geometry[2], 0, &size), nullptr);
    EXPECT_EQ(size, -1);
  }
}

TEST(NormQuad, RefusalsLeaveOutputAndWork) {
  const std::vector<uint8_t> bits(4096, 0xFF);
  int16_t out_buf[64];
  Work work;
  struct Case {
    const char *what;
    bool row, out, work;
    int height, x, width;
  } cases[] = {
      {"row0 NULL", false, true, true, 20, 0, 20},
      {"out NULL", true, false, true, 20, 0, 20},
      {"work NULL", true, true, false, 20, 0, 20},
      {"width 267", true, true, true, 10, 0, 267},
      {"height 267", true, true, true, 267, 0, 10},
      {"4 x 4", true, true, true, 4, 0, 4},
      {"width 0", true, true, true, 10, 0, 0},
      {"height 0", true, true, true, 0, 0, 10},
      {"width negative", true, true, true, 10, 0, -5},
      {"height negative", true, true, true, -10, 0, 8},
      {"x negative", true, true, true, 10, -1, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int16_t &v : out_buf) v = kUntouched;
    EXPECT_EQ(ofeat_norm_quad4(c.row ? bits.data() : nullptr, 8, c.height, c.x, c.width,
                               c.out ? out_buf : nullptr, c.work ? work.area() : nullptr),
              -1);
    for (int16_t v : out_buf) ASSERT_EQ(v, kUntouched);
    for (uint8_t b : work.block) ASSERT_EQ(b, 0xA5);
  }
}

// The smallest and largest sides that are taken.
TEST(NormQuad, AcceptedSizes) {
  for (auto size : {std::array<int, 2>{5, 1}, {1, 5}, {5, 4}, {266, 266}, {266, 1}}) {
    Picture p(3, size[0], size[1]);
    p.fill(0, 0, size[0], size[1]);
    Work work;
    Vec out;
    EXPECT_EQ(extract(p, out, work), 0) << size[0] << "x" << size[1];
  }
}

TEST(NormQuad, BlankAndIsolatedPixelGiveZeros) {
  EXPECT_EQ(expect_ok(Picture(0, 40, 30)), Vec(64, 0));
  Picture dot(5, 62, 62);
  dot.set(30, 20);
  EXPECT_EQ(expect_ok(dot), Vec(64, 0));
}

// A solid rectangle of any size becomes the full 62 x 62 square with its
// corner pixels filtered away: direction 0 counts along the top and bottom
// edges, direction 2 along the sides, directions 1 and 3 at the cut corners.
TEST(NormQuad, SolidRectangleCountsItsOutline) {
  // clang-format off
  const Vec expected = {
      2514, 4001, 4001, 2514,   204,  322,  322,  204,   204,  322,  322,  204,  2514, 4001, 4001, 2514,
       198,   17,    0,    0,    17,    0,    0,    0,     0,    0,    0,   17,     0,    0,   17,  198,
      2514,  204,  204, 2514,  4001,  322,  322, 4001,  4001,  322,  322, 4001,  2514,  204,  204, 2514,
         0,    0,   17,  198,     0,    0,    0,   17,    17,    0,    0,    0,   198,   17,    0,    0,
  };
  // clang-format on
  for (auto shape : {std::array<int, 3>{62, 62, 0}, {5, 5, 7}, {266, 266, 3}, {5, 1, 2},
                     {100, 7, 5}, {63, 200, 1}}) {
    Picture p(shape[2], shape[0], shape[1]);
    p.fill(0, 0, shape[0], shape[1]);
    EXPECT_EQ(expect_ok(p), expected) << shape[0] << "x" << shape[1];
  }
}

// Stripes two pixels wide survive the filter and fill every block with
// horizontal windows: the inner mesh cells, which weigh whole blocks all
// around, reach the clamp; the corner cells, which lose most of theirs, do
// not.
TEST(NormQuad, StripesReachTheClamp) {
  Picture p(1, 62, 62);
  for (int j = 0; j < 62; ++j)
    if (j % 4 < 2) p.fill(0, j, 62, 1);
  const Vec out = expect_ok(p);
  for (int R = 1; R <= 2; ++R)
    for (int C = 1; C <= 2; ++C) EXPECT_EQ(out[R * 4 + C], 32767) << R << " " << C;
  EXPECT_GT(out[0], 0);
  EXPECT_LT(out[0], 32767);
  for (int16_t v : out) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 32767);
  }
}

// The direction of each 2 x 2 shape, as drawn: 0 horizontal, 1 "/",
// 2 vertical, 3 "\", -1 none. Bits: 1 top-left, 2 bottom-left, 4 top-right,
// 8 bottom-right.
int shape_direction(int code) {
  switch (code) {
    case 5: case 10: return 0;           // top pair or bottom pair
    case 6: case 7: case 14: return 1;   // rising to the right
    case 3: case 12: return 2;           // left pair or right pair
    case 9: case 11: case 13: return 3;  // falling to the right
    default: return -1;
  }
}

// The extractor written out directly: samples, majority, and every window
// weighted into every mesh cell whose 5 x 5 blocks contain it.
Vec reference(const Picture &p) {
  auto pos = [](int k, int n) { return static_cast<int>((int64_t{k + 1} * n * 1057) >> 16); };
  int sample[64][64] = {}, norm[64][64] = {};
  for (int i = 0; i < 62; ++i)
    for (int j = 0; j < 62; ++j) sample[i + 1][j + 1] = p.get(pos(j, p.w), pos(i, p.h));
  for (int r = 1; r <= 62; ++r)
    for (int c = 1; c <= 62; ++c) {
      int sum = 0;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) sum += sample[r + dr][c + dc];
      norm[r][c] = sum > 4;
    }
  static const int weight[5][5] = {{0, 590, 1114, 590, 0},
                                   {590, 3736, 6881, 3736, 590},
                                   {1114, 6881, 12714, 6881, 1114},
                                   {590, 3736, 6881, 3736, 590},
                                   {0, 590, 1114, 590, 0}};
  int64_t sums[4][4][4] = {};
  for (int r = 0; r < 63; ++r)
    for (int c = 0; c < 63; ++c) {
      const int code = norm[r][c] | norm[r + 1][c] << 1 | norm[r][c + 1] << 2 |
                       norm[r + 1][c + 1] << 3;
      const int d = shape_direction(code);
      if (d < 0) continue;
      for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C) {
          const int u = r / 9 - 2 * R, w = c / 9 - 2 * C;
          if (std::abs(u) <= 2 && std::abs(w) <= 2) sums[d][R][C] += weight[u + 2][w + 2];
        }
    }
  Vec out;
  for (int d = 0; d < 4; ++d)
    for (int R = 0; R < 4; ++R)
      for (int C = 0; C < 4; ++C)
        out.push_back(static_cast<int16_t>(std::min<int64_t>(sums[d][R][C] / 64, 32767)));
  return out;
}

// Random blobs and strokes (so the majority filter keeps some of them) on
// random sizes and bit offsets, including the largest rectangle.
TEST(NormQuad, MatchesPlainReference) {
  std::mt19937 rng(33);
  std::uniform_int_distribution<int> side(1, 266), offset(0, 20), slack(0, 3);
  Work work;  // reused: nothing may carry over between calls
  for (int round = 0; round < 80; ++round) {
    int w = round == 0 ? 266 : side(rng), h = round == 0 ? 266 : side(rng);
    if (w < 5 && h < 5) w = 5;
    Picture p(offset(rng), w, h, slack(rng));
    std::uniform_int_distribution<int> bx(0, w - 1), by(0, h - 1);
    const int blobs = 1 + round % 12;
    for (int b = 0; b < blobs; ++b) {
      const int x0 = bx(rng), y0 = by(rng);
      const int x1 = std::min(w, x0 + 1 + bx(rng) / 2), y1 = std::min(h, y0 + 1 + by(rng) / 3);
      p.fill(x0, y0, x1 - x0, y1 - y0);
    }
    std::bernoulli_distribution speck(0.02);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        if (speck(rng)) p.set(i, j);
    Vec out;
    ASSERT_EQ(extract(p, out, work), 0);
    ASSERT_EQ(out, reference(p)) << w << "x" << h << " at " << p.x;
  }
}

// Offsets and strides beyond 16 bits are used at full width: the same
// picture far to the right of a wide row gives the same vector.
TEST(NormQuad, FullWidthOffsets) {
  Picture near(2, 40, 30);
  near.fill(5, 4, 20, 3);
  near.fill(12, 4, 4, 22);
  const int x = 40000 + 2;
  Picture far(x, 40, 30);
  ASSERT_GT(far.x, 32767);
  for (int j = 0; j < 30; ++j)
    for (int i = 0; i < 40; ++i)
      if (near.get(i, j)) far.set(i, j);
  const Vec expected = expect_ok(near);
  EXPECT_NE(expected, Vec(64, 0));
  EXPECT_EQ(expect_ok(far), expected);

  Picture wide(1, 40, 3, 40000);  // bytes per row above 32767
  Picture narrow(1, 40, 3);
  for (int j = 0; j < 3; ++j) {
    wide.fill(10, j, 20, 1);
    narrow.fill(10, j, 20, 1);
  }
  ASSERT_GT(wide.bpr, 32767);
  EXPECT_EQ(expect_ok(wide), expect_ok(narrow));
}

}  // namespace
