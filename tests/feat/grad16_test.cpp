// The sixteen-direction gradient extractor: selection, refusals, the area
// resampling against a plain interval-overlap form, the separable blur
// against the pass-by-pass form, the sub-direction shortcut against the
// angle itself, the whole vector against a plain per-point form, the
// direction and place of simple strokes, and rectangles from 5 x 5 to
// 266 x 266 in a work area of exactly the reported size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "feat/extractor.h"
#include "feat/grad16.h"
#include "feat/grad16_passes.h"
#include "common/bitmaps.h"

namespace {

constexpr size_t kOut = 576;
constexpr double kPi = 3.14159265358979323846;

using testutil::Picture;

// A work area of exactly the reported size, at a chosen misalignment.
struct Work {
  std::vector<uint8_t> block;
  int offset;
  explicit Work(int offset_ = 0, uint8_t fill = 0xA5)
      : block(static_cast<size_t>(ofeat_grad16_work_size + offset_), fill), offset(offset_) {}
  void *area() { return block.data() + offset; }
};

int extract(const Picture &p, std::vector<float> &out, void *work) {
  out.assign(kOut, -7.0f);
  return ofeat_grad16(p.bytes.data(), p.bpr, p.h, p.x, p.w, out.data(), work);
}

// Random ink: a few filled discs and strokes, or salt noise.
Picture random_picture(std::mt19937 &rng, int w, int h) {
  Picture p(static_cast<int>(rng() % 13), w, h, static_cast<int>(rng() % 3));
  if (rng() % 4 == 0) {
    const unsigned density = 1 + rng() % 6;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        if (rng() % 8 < density) p.set(i, j);
    return p;
  }
  for (int blob = 0, n = 1 + static_cast<int>(rng() % 4); blob < n; ++blob) {
    const int cx = static_cast<int>(rng() % w), cy = static_cast<int>(rng() % h);
    const int rad = 1 + static_cast<int>(rng() % (1 + (w < h ? w : h) / 2));
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        if ((i - cx) * (i - cx) + (j - cy) * (j - cy) <= rad * rad) p.set(i, j);
  }
  return p;
}

bool near(double a, double b, double rel) {
  return std::fabs(a - b) <= rel * std::fabs(b) + 1e-30;
}

TEST(Grad16Select, Rows) {
  struct Case {
    int type, mesh_w, mesh_h, directions;
    bool selected;
  };
  const Case cases[] = {
      {2, 6, 6, 16, true},
      {2, 6, 6, 4, false},  // the 16-direction extractor refuses 4 directions
      {2, 5, 5, 16, false}, {2, 7, 7, 16, false}, {2, 6, 5, 16, false}, {2, 6, 6, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.mesh_w << "x" << c.mesh_h << " "
                                    << c.directions);
    int size = -99;
    const ofeat_extractor_fn fn = ofeat_select(c.type, c.mesh_w, c.mesh_h, c.directions, 77, &size);
    EXPECT_EQ(fn, c.selected ? &ofeat_grad16 : nullptr);
    EXPECT_EQ(size, c.selected ? 622345 : -99);
  }
  EXPECT_EQ(ofeat_select(2, 6, 6, 16, 0, nullptr), &ofeat_grad16);
}

TEST(Grad16, RefusalsLeaveOutputUntouched) {
  Picture p(3, 20, 20);
  p.fill(2, 2, 10, 10);
  Work work;
  std::vector<float> out(kOut, -7.0f);
  EXPECT_EQ(ofeat_grad16(p.bytes.data(), p.bpr, 20, 3, 20, out.data(), nullptr), -1);
  struct Case {
    int w, h, x;
  };
  const Case cases[] = {{0, 20, 3}, {20, 0, 3}, {-5, 20, 3}, {20, -1, 3}, {267, 20, 3},
                        {20, 267, 3}, {20, 20, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.x);
    EXPECT_EQ(ofeat_grad16(p.bytes.data(), p.bpr, c.h, c.x, c.w, out.data(), work.area()), -1);
  }
  EXPECT_EQ(out, std::vector<float>(kOut, -7.0f));
}

TEST(Grad16, NearlyBlankGivesZeros) {
  struct Case {
    const char *what;
    int w, h;
    std::vector<std::pair<int, int>> ink;
  };
  const std::vector<Case> cases = {
      {"blank 5 x 5", 5, 5, {}},
      {"one pixel in 200 x 200", 200, 200, {{100, 100}}},
      {"blank 266 x 266", 266, 266, {}},
      {"three scattered pixels in 150 x 150", 150, 150, {{0, 0}, {149, 149}, {70, 20}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Picture p(5, c.w, c.h);
    for (auto [i, j] : c.ink) p.set(i, j);
    Work work;
    std::vector<float> out;
    ASSERT_EQ(extract(p, out, work.area()), 0);
    EXPECT_EQ(out, std::vector<float>(kOut, 0.0f));
  }
}

// ---- Resampling -----------------------------------------------------------

// The area rule as interval overlaps: source column j spans 99 j .. 99 (j + 1)
// and output column C spans C W .. (C + 1) W, in 1/99 of a source pixel.
std::vector<uint8_t> reference_norm(const Picture &p) {
  auto overlap = [](int j, int k, int n) -> long {
    const long lo = std::max(99L * j, static_cast<long>(k) * n);
    const long hi = std::min(99L * (j + 1), static_cast<long>(k + 1) * n);
    return hi > lo ? hi - lo : 0;
  };
  const long area = static_cast<long>(p.w) * p.h;
  std::vector<uint8_t> norm(99 * 99);
  for (int r = 0; r < 99; ++r)
    for (int c = 0; c < 99; ++c) {
      long s = 0;
      for (int j = 0; j < p.h; ++j) {  // j counts rows from the bottom
        const long ru = overlap(j, r, p.h);
        if (ru == 0) continue;
        for (int i = 0; i < p.w; ++i)
          if (p.get(i, p.h - 1 - j)) s += ru * overlap(i, c, p.w);
      }
      norm[static_cast<size_t>(r * 99 + c)] = static_cast<uint8_t>(2 * s >= area ? 1 : 0);
    }
  return norm;
}

std::vector<uint8_t> engine_norm(const Picture &p, int *black = nullptr) {
  std::vector<uint8_t> bytes(static_cast<size_t>(p.w * p.h)), norm(99 * 99, 0xEE);
  ofeat_copy_bytes(p.bytes.data(), p.bpr, p.h, p.x, p.w, bytes.data());
  const int n = ofeat_resample_area(bytes.data(), p.w, p.h, norm.data());
  if (black) *black = n;
  return norm;
}

TEST(Grad16Resample, HalfTheFootprintBlackIsBlack) {
  // 2 x 1: output column 49 straddles both pixels half and half.
  for (int lit : {0, 1}) {
    Picture p(6, 2, 1);
    p.set(lit, 0);
    const std::vector<uint8_t> norm = engine_norm(p);
    for (int c = 0; c < 99; ++c)
      EXPECT_EQ(norm[static_cast<size_t>(40 * 99 + c)], lit == 0 ? c <= 49 : c >= 49) << c;
  }
  // 5 x 5 with the left column and the top row black: each source pixel
  // spans 19.8 output pixels; output 19 covers 4/5 of column 0, output 20
  // nothing of it. The top row is output rows 79.2 .. 98 after the flip.
  Picture p(0, 5, 5);
  p.fill(0, 0, 1, 5);
  p.fill(0, 0, 5, 1);
  int black = 0;
  const std::vector<uint8_t> norm = engine_norm(p, &black);
  for (int r = 0; r < 99; ++r)
    for (int c = 0; c < 99; ++c)
      ASSERT_EQ(norm[static_cast<size_t>(r * 99 + c)], c <= 19 || r >= 79) << r << "," << c;
  EXPECT_EQ(black, 20 * 99 + 20 * 79);
}

TEST(Grad16Resample, MatchesIntervalOverlaps) {
  std::vector<std::pair<int, int>> sizes = {{5, 5}, {1, 1}, {1, 266}, {266, 1}, {266, 266},
                                            {99, 99}, {98, 100}, {198, 3}, {7, 150},
                                            // enlarging: sums up to 99 x 99 in 16 bits
                                            {99, 1}, {1, 99}, {64, 99}, {99, 37}, {12, 16}, {21, 32}};
  std::mt19937 rng(16);
  for (int k = 0; k < 16; ++k)
    sizes.emplace_back(1 + static_cast<int>(rng() % 266), 1 + static_cast<int>(rng() % 266));
  // Stems: runs of equal rows (the enlarging path reuses a row equal to the
  // one before), each run with its own columns.
  auto stems = [&](int w, int h) {
    Picture p(static_cast<int>(rng() % 8), w, h);
    for (int j = 0; j < h;) {
      const int run = 1 + static_cast<int>(rng() % 9);
      const int period = 2 + static_cast<int>(rng() % 5);
      for (int k = 0; k < run && j < h; ++k, ++j)
        for (int i = 0; i < w; ++i)
          if (i % period == 0) p.set(i, j);
    }
    return p;
  };
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    Picture solid(0, w, h);
    solid.fill(0, 0, w, h);
    for (const Picture &p : {random_picture(rng, w, h), stems(w, h), solid}) {
      int black = 0;
      const std::vector<uint8_t> norm = engine_norm(p, &black);
      ASSERT_EQ(norm, reference_norm(p));
      int count = 0;
      for (uint8_t v : norm) count += v;
      EXPECT_EQ(black, count);
    }
  }
}

// ---- Blur -----------------------------------------------------------------

TEST(Grad16Blur, SeparableKernelMatchesPasses) {
  std::mt19937 rng(40);
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    std::vector<uint8_t> norm(99 * 99, 0);
    if (k == 0) {
      std::fill(norm.begin(), norm.end(), 1);  // solid, touching every edge
    } else if (k == 1) {
      norm[0] = norm[98] = norm[98 * 99] = norm[99 * 99 - 1] = 1;  // the four corners
    } else {
      const Picture p = random_picture(rng, 99, 99);
      for (int r = 0; r < 99; ++r)
        for (int c = 0; c < 99; ++c) norm[static_cast<size_t>(r * 99 + c)] = p.get(c, r);
    }
    std::vector<double> rows(ofeat_grad16_blur_scratch);
    std::vector<float> plane(100 * 100, -1.0f), passes(100 * 100);
    ofeat_binomial_blur(norm.data(), rows.data(), plane.data());
    grad16_passes::blur(norm.data(), passes.data());
    for (int i = 0; i < 100 * 100; ++i) {
      const int r = i / 100, c = i % 100;
      if (r == 0 || r == 99 || c == 0 || c == 99) {
        ASSERT_EQ(plane[static_cast<size_t>(i)], 0.0f) << r << "," << c;
      } else {
        // 40 single-precision passes drift by a few units of the last place.
        ASSERT_TRUE(near(plane[static_cast<size_t>(i)], passes[static_cast<size_t>(i)], 2e-6))
            << r << "," << c << ": " << plane[static_cast<size_t>(i)] << " vs "
            << passes[static_cast<size_t>(i)];
      }
    }
  }
}

// ---- Sub-directions -------------------------------------------------------

// The angle rule as written: the single-precision angle against the chain of
// boundaries (2m - 1) pi/32, (2m + 1) pi/32, upper ends inclusive.
int reference_sub_direction(double d1, double d2) {
  const float angle = static_cast<float>(std::atan2(d2, d1) + static_cast<double>(1.5707964f));
  for (int m = -8; m <= 24; ++m)
    if (static_cast<double>(angle) <= (2 * m + 1) * kPi / 32) return ((m - 4) % 32 + 32) % 32;
  return -1;
}

TEST(Grad16SubDirection, MatchesTheAngle) {
  std::mt19937_64 rng(32);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<std::pair<double, double>> cases = {
      {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {-1, -0.0}, {-1, 0.0}, {0.0, -1}, {-0.0, 1},
      {1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {3e-30, -2e-30}, {1e-40, 1e-41}};
  for (int k = 0; k < 20000; ++k) {
    const double scale = std::pow(10.0, -static_cast<double>(rng() % 12));
    cases.emplace_back(unit(rng) * scale, unit(rng) * scale);
  }
  // Right on and next to every boundary, where the single-precision
  // rounding of the angle decides.
  for (int b = -17; b <= 17; b += 2)
    for (double eps : {0.0, 1e-9, -1e-9, 2e-7, -2e-7, 1e-6, -1e-6, 3e-5, -3e-5}) {
      const double phi = b * kPi / 32 + eps;
      cases.emplace_back(std::cos(phi), std::sin(phi));
      cases.emplace_back(0.01 * std::cos(phi), 0.01 * std::sin(phi));
    }
  for (auto [d1, d2] : cases)
    ASSERT_EQ(ofeat_sub_direction(d1, d2), reference_sub_direction(d1, d2)) << d1 << ", " << d2;
  // Sub-direction 2k is the centre of direction k: ink above is 0, ink to
  // the right 8 (d1 = change toward the upper right, d2 toward the lower right).
  EXPECT_EQ(ofeat_sub_direction(1, -1), 0);
  EXPECT_EQ(ofeat_sub_direction(1, 1), 8);
  EXPECT_EQ(ofeat_sub_direction(-1, 1), 16);
  EXPECT_EQ(ofeat_sub_direction(-1, -1), 24);
}

// ---- The cell histogram ---------------------------------------------------

// The histogram as the engine defines its sums: the strength of a point is
// the single-precision root of its squared gradient (taken at 2^100 times
// its size), each entry the sum, in double precision, of four partial sums
// over the columns c mod 4, each of those in row and then column order.
std::vector<float> reference_histogram(const std::vector<float> &f) {
  std::vector<double> lane(4 * 32 * 121, 0.0);
  for (int r = 0; r < 99; ++r)
    for (int c = 0; c < 99; ++c) {
      const double d1 = static_cast<double>(f[(r + 1) * 100 + c + 1]) - f[r * 100 + c];
      const double d2 = static_cast<double>(f[r * 100 + c + 1]) - f[(r + 1) * 100 + c];
      const float root = std::sqrt(static_cast<float>((d1 * d1 + d2 * d2) * 0x1p100)) * 0x1p-50f;
      const int cell = std::min(11 * r / 98, 10) * 11 + std::min(11 * c / 98, 10);
      lane[static_cast<size_t>(((c % 4) * 32 + ofeat_sub_direction(d1, d2)) * 121 + cell)] += root;
    }
  std::vector<float> hist(32 * 121);
  for (size_t e = 0; e < hist.size(); ++e)
    hist[e] = static_cast<float>((lane[e] + lane[e + 3872]) + (lane[e + 2 * 3872] + lane[e + 3 * 3872]));
  return hist;
}

TEST(Grad16Histogram, EverySumInItsOrder) {
  // Blurred pictures, and planes of values spread over 80 binary orders of
  // magnitude, where any other order of the additions rounds differently.
  std::mt19937 rng(121);
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    std::vector<float> plane(100 * 100, 0.0f);
    if (k < 4) {
      const Picture p = random_picture(rng, 99, 99);
      std::vector<uint8_t> norm(99 * 99);
      for (int r = 0; r < 99; ++r)
        for (int c = 0; c < 99; ++c) norm[static_cast<size_t>(r * 99 + c)] = p.get(c, r);
      std::vector<double> rows(ofeat_grad16_blur_scratch);
      ofeat_binomial_blur(norm.data(), rows.data(), plane.data());
    } else {
      for (int r = 1; r < 99; ++r)
        for (int c = 1; c < 99; ++c)
          plane[static_cast<size_t>(r * 100 + c)] =
              std::ldexp(static_cast<float>(rng() % 0x1000000) * 0x1p-24f, -static_cast<int>(rng() % 80));
    }
    std::vector<float> hist(32 * 121, -1.0f);
    ofeat_cell_histogram(plane.data(), hist.data());
    const std::vector<float> expected = reference_histogram(plane);
    for (size_t e = 0; e < hist.size(); ++e)
      ASSERT_EQ(hist[e], expected[e]) << "entry " << e;
  }
}

// ---- The whole vector -----------------------------------------------------

// Steps 9 to 14 written plainly per point, from a blurred plane.
std::vector<float> reference_vector(const std::vector<float> &f) {
  std::vector<float> hist(32 * 121, 0.0f);
  for (int r = 0; r < 99; ++r)
    for (int c = 0; c < 99; ++c) {
      const double d1 = static_cast<double>(f[(r + 1) * 100 + c + 1]) - f[r * 100 + c];
      const double d2 = static_cast<double>(f[r * 100 + c + 1]) - f[(r + 1) * 100 + c];
      const auto magnitude = static_cast<float>(std::sqrt(d1 * d1 + d2 * d2));
      const int cell = std::min(11 * r / 98, 10) * 11 + std::min(11 * c / 98, 10);
      hist[static_cast<size_t>(reference_sub_direction(d1, d2) * 121 + cell)] += magnitude;
    }
  static const float weight[5][5] = {{0, 0.0092f, 0.0169f, 0.0092f, 0},
                                     {0.0092f, 0.0573f, 0.1054f, 0.0573f, 0.0092f},
                                     {0.0169f, 0.1054f, 0.1939f, 0.1054f, 0.0169f},
                                     {0.0092f, 0.0573f, 0.1054f, 0.0573f, 0.0092f},
                                     {0, 0.0092f, 0.0169f, 0.0092f, 0}};
  std::vector<float> out(kOut);
  for (int k = 0; k < 16; ++k) {
    std::vector<float> g(121);
    for (int cell = 0; cell < 121; ++cell) {
      double sum = 0;
      const int fold[5] = {1, 4, 6, 4, 1};
      for (int t = 0; t < 5; ++t) sum += fold[t] * static_cast<double>(hist[static_cast<size_t>(((2 * k - 2 + t + 32) % 32) * 121 + cell)]);
      g[static_cast<size_t>(cell)] = static_cast<float>(sum);
    }
    for (int oy = 0; oy < 6; ++oy)
      for (int ox = 0; ox < 6; ++ox) {
        double v = 0;
        for (int u = -2; u <= 2; ++u)
          for (int w = -2; w <= 2; ++w) {
            const int cy = 2 * oy + u, cx = 2 * ox + w;
            if (cy >= 0 && cy <= 10 && cx >= 0 && cx <= 10)
              v += static_cast<double>(weight[u + 2][w + 2]) * g[static_cast<size_t>(cy * 11 + cx)];
          }
        out[static_cast<size_t>(k * 36 + oy * 6 + ox)] = static_cast<float>(std::pow(v, 0.5));
      }
  }
  return out;
}

TEST(Grad16, MatchesPerPointReference) {
  std::vector<std::pair<int, int>> sizes = {{5, 5}, {266, 266}, {32, 32}, {64, 64}, {1, 266},
                                            {266, 9}, {99, 99}};
  std::mt19937 rng(576);
  for (int k = 0; k < 10; ++k)
    sizes.emplace_back(5 + static_cast<int>(rng() % 262), 5 + static_cast<int>(rng() % 262));
  Work work(3);
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const Picture p = random_picture(rng, w, h);
    std::vector<float> out;
    ASSERT_EQ(extract(p, out, work.area()), 0);
    int black = 0;
    const std::vector<uint8_t> norm = engine_norm(p, &black);
    ASSERT_EQ(norm, reference_norm(p));
    if (black <= 10) {
      EXPECT_EQ(out, std::vector<float>(kOut, 0.0f));
      continue;
    }
    std::vector<double> rows(ofeat_grad16_blur_scratch);
    std::vector<float> plane(100 * 100);
    ofeat_binomial_blur(norm.data(), rows.data(), plane.data());
    const std::vector<float> expected = reference_vector(plane);
    for (size_t i = 0; i < kOut; ++i)
      ASSERT_TRUE(near(out[i], expected[i], 1e-6)) << i << ": " << out[i] << " vs " << expected[i];
  }
}

TEST(Grad16, WorkAreaAlignmentAndContentsDoNotMatter) {
  std::mt19937 rng(9);
  const Picture p = random_picture(rng, 266, 266);
  std::vector<float> first;
  Work clean(0, 0x00);
  ASSERT_EQ(extract(p, first, clean.area()), 0);
  for (int offset : {1, 2, 5, 7, 8, 13}) {
    Work dirty(offset, static_cast<uint8_t>(0x11 * offset));
    std::vector<float> out;
    ASSERT_EQ(extract(p, out, dirty.area()), 0);
    EXPECT_EQ(out, first) << "offset " << offset;
    // Reused after another picture, the area gives the same result again.
    ASSERT_EQ(extract(random_picture(rng, 40, 70), out, dirty.area()), 0);
    ASSERT_EQ(extract(p, out, dirty.area()), 0);
    EXPECT_EQ(out, first) << "offset " << offset << ", reused";
  }
}

// ---- Directions and places of simple strokes ------------------------------

double total(const std::vector<float> &v, int k, int oy0 = 0, int oy1 = 5, int ox0 = 0,
             int ox1 = 5) {
  double s = 0;
  for (int oy = oy0; oy <= oy1; ++oy)
    for (int ox = ox0; ox <= ox1; ++ox) s += v[static_cast<size_t>(k * 36 + oy * 6 + ox)];
  return s;
}

TEST(Grad16, StrokesPointTheirDirections) {
  struct Case {
    const char *what;
    int w, h;
    void (*draw)(Picture &);
    int k1, k2;  // the two strongest directions
  };
  const Case cases[] = {
      {"horizontal bar in the upper half", 60, 60, [](Picture &p) { p.fill(5, 10, 50, 8); }, 0, 8},
      {"vertical bar", 60, 60, [](Picture &p) { p.fill(26, 5, 8, 50); }, 4, 12},
      {"rising diagonal", 60, 60,
       [](Picture &p) {
         for (int i = 0; i < 58; ++i) p.fill(i, 57 - i, 3, 3);
       },
       6, 14},
      {"falling diagonal", 60, 60,
       [](Picture &p) {
         for (int i = 0; i < 58; ++i) p.fill(i, i, 3, 3);
       },
       2, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Picture p(3, c.w, c.h);
    c.draw(p);
    Work work;
    std::vector<float> out;
    ASSERT_EQ(extract(p, out, work.area()), 0);
    for (float v : out) ASSERT_GE(v, 0.0f);
    std::vector<int> order(16);
    for (int k = 0; k < 16; ++k) order[static_cast<size_t>(k)] = k;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return total(out, a) > total(out, b); });
    EXPECT_EQ(std::min(order[0], order[1]), c.k1);
    EXPECT_EQ(std::max(order[0], order[1]), c.k2);
  }
  // The bar in the upper half fills the upper mesh rows (higher oy).
  Picture bar(0, 60, 60);
  bar.fill(5, 10, 50, 8);
  Work work;
  std::vector<float> out;
  ASSERT_EQ(extract(bar, out, work.area()), 0);
  for (int k : {0, 8}) EXPECT_GT(total(out, k, 3, 5), 4 * total(out, k, 0, 2)) << k;
}

TEST(Grad16, SolidRectangleEdgesFaceInward) {
  // Ink lies above the bottom edge (direction 0, mesh row 0), to the right
  // of the left edge (4, column 0), below the top edge (8, row 5) and to
  // the left of the right edge (12, column 5).
  Picture p(1, 40, 40);
  p.fill(0, 0, 40, 40);
  Work work;
  std::vector<float> out;
  ASSERT_EQ(extract(p, out, work.area()), 0);
  EXPECT_GT(total(out, 0, 0, 1, 0, 5), 4 * total(out, 0, 4, 5, 0, 5));
  EXPECT_GT(total(out, 8, 4, 5, 0, 5), 4 * total(out, 8, 0, 1, 0, 5));
  EXPECT_GT(total(out, 4, 0, 5, 0, 1), 4 * total(out, 4, 0, 5, 4, 5));
  EXPECT_GT(total(out, 12, 0, 5, 4, 5), 4 * total(out, 12, 0, 5, 0, 1));
}

}  // namespace
