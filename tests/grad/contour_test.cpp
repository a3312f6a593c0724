// Contour tracing, direction codes, the histogram and the feature steps of
// the gradient method, on small hand-drawn images.
#include "grad/contour.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

// A cleaned 80 x 80 image in rows of 200 bytes, with its contour lists.
struct Image {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(ograd_image_side * ograd_image_stride, 0);
  std::vector<int32_t> xs = std::vector<int32_t>(ograd_contour_capacity, 7777);
  std::vector<int32_t> ys = std::vector<int32_t>(ograd_contour_capacity, 7777);
  std::vector<int32_t> codes = std::vector<int32_t>(ograd_contour_capacity, 7777);
  int32_t count = 0;

  void set(int x, int y) { pixels[static_cast<size_t>(y) * ograd_image_stride + x] = 1; }
  void fill(int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) set(x, y);
  }
  void clear(int x, int y) { pixels[static_cast<size_t>(y) * ograd_image_stride + x] = 0; }
  void trace() {
    count = ograd_trace_contours(pixels.data(), xs.data(), ys.data(), ograd_contour_capacity);
    ograd_contour_directions(xs.data(), ys.data(), count, codes.data());
  }
  std::pair<int, int> point(int k) const { return {xs[k], ys[k]}; }
  bool terminator(int k) const { return xs[k] == -1 && ys[k] == -1; }
  int terminators() const {
    int t = 0;
    for (int k = 0; k < count; ++k) t += terminator(k);
    return t;
  }
};

TEST(GradContour, EmptyImageHasNoEntries) {
  Image im;
  im.trace();
  EXPECT_EQ(im.count, 0);
}

TEST(GradContour, IsolatedPixel) {
  Image im;
  im.set(10, 20);
  im.trace();
  ASSERT_EQ(im.count, 2);
  EXPECT_EQ(im.point(0), std::make_pair(10, 20));
  EXPECT_TRUE(im.terminator(1));
  EXPECT_EQ(im.codes[0], -1);
  EXPECT_EQ(im.codes[1], -1);
  EXPECT_EQ(im.pixels[20 * ograd_image_stride + 10], 2);  // marked isolated
}

TEST(GradContour, FilledSquareTracesItsBorderClockwise) {
  Image im;
  im.fill(1, 1, 3, 3);
  im.trace();
  ASSERT_EQ(im.count, 10);
  const std::vector<std::pair<int, int>> border = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3},
                                                   {2, 3}, {1, 3}, {1, 2}, {1, 1}};
  for (size_t k = 0; k < border.size(); ++k) EXPECT_EQ(im.point(static_cast<int>(k)), border[k]);
  EXPECT_TRUE(im.terminator(9));
  const std::vector<int32_t> codes = {0, 14, 12, 10, 8, 6, 4, 2, -1, -1};
  EXPECT_EQ(std::vector<int32_t>(im.codes.begin(), im.codes.begin() + 10), codes);
  EXPECT_EQ(im.pixels[2 * ograd_image_stride + 2], 1);  // the centre starts nothing
}

TEST(GradContour, SquareWithHoleHasTwoContours) {
  Image im;
  im.fill(10, 10, 5, 5);
  im.clear(12, 12);
  im.trace();
  ASSERT_EQ(im.count, 24);  // 16 + start + terminator, 4 + start + terminator
  EXPECT_EQ(im.point(0), std::make_pair(10, 10));
  EXPECT_TRUE(im.terminator(17));
  // The hole's contour starts above it (its lower neighbour is background).
  EXPECT_EQ(im.point(18), std::make_pair(12, 11));
  EXPECT_EQ(im.point(22), std::make_pair(12, 11));
  EXPECT_TRUE(im.terminator(23));
}

TEST(GradContour, OneWideRingTracesOnlyItsOuterContour) {
  Image im;
  im.fill(10, 10, 5, 5);
  for (int y = 11; y <= 13; ++y)
    for (int x = 11; x <= 13; ++x) im.clear(x, y);
  im.trace();
  EXPECT_EQ(im.count, 18);
  EXPECT_EQ(im.terminators(), 1);
}

TEST(GradContour, BarIsTracedOutAndBack) {
  Image im;
  im.fill(5, 7, 10, 1);
  im.trace();
  ASSERT_EQ(im.count, 20);  // 18 points, the start again, the terminator
  EXPECT_EQ(im.point(9), std::make_pair(14, 7));  // the turning point
  EXPECT_EQ(im.point(18), std::make_pair(5, 7));
  for (int k = 0; k < 8; ++k) EXPECT_EQ(im.codes[k], 0) << k;
  EXPECT_EQ(im.codes[8], -1);  // two steps ahead lies the pixel behind it
  for (int k = 9; k < 17; ++k) EXPECT_EQ(im.codes[k], 8) << k;
  EXPECT_EQ(im.codes[17], -1);
  EXPECT_EQ(im.codes[18], -1);
  EXPECT_EQ(im.codes[19], -1);
}

TEST(GradContour, DirectionCodeTable) {
  const int32_t expected[5][5] = {{6, 5, 4, 3, 2},
                                  {7, 6, 4, 2, 1},
                                  {8, 8, -1, 0, 0},
                                  {9, 10, 12, 14, 15},
                                  {10, 11, 12, 13, 14}};
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      EXPECT_EQ(ograd_direction_code(dx, dy), expected[dy + 2][dx + 2]) << dx << "," << dy;
  EXPECT_EQ(ograd_direction_code(3, 0), -1);
  EXPECT_EQ(ograd_direction_code(0, -5), -1);
}

// A fine checkerboard has far more contour points than the lists hold: the
// tracing stops at the limit, never writes past it (the lists here are
// exactly as long as the limit), and leaves well-formed lists behind.
// Ink on the frame reads as background: shapes touching the frame trace as
// they do with a clear frame, and the frame is left as it was.
TEST(GradContour, FrameInkIsIgnored) {
  Image clear, framed;
  for (Image *im : {&clear, &framed}) {
    im->fill(1, 1, 20, 12);    // a corner block against two sides of the frame
    im->fill(40, 30, 39, 6);   // a bar reaching the right side
    im->fill(10, 60, 3, 19);   // a bar reaching the top
    im->set(78, 78);           // a pixel in the far corner
  }
  for (int i = 0; i < ograd_image_side; ++i)
    for (auto [x, y] : {std::pair{i, 0}, {i, 79}, {0, i}, {79, i}})
      if ((x + 3 * y) % 4 != 0) framed.set(x, y);
  const std::vector<uint8_t> before = framed.pixels;
  clear.trace();
  framed.trace();
  ASSERT_EQ(framed.count, clear.count);
  for (int k = 0; k < clear.count; ++k) EXPECT_EQ(framed.point(k), clear.point(k)) << k;
  for (int y = 0; y < ograd_image_side; ++y)
    for (int x = 0; x < ograd_image_side; ++x) {
      const size_t at = static_cast<size_t>(y) * ograd_image_stride + x;
      const bool frame = x == 0 || y == 0 || x == 79 || y == 79;
      EXPECT_EQ(framed.pixels[at], frame ? before[at] : clear.pixels[at]) << x << "," << y;
    }
}

// Random ink of every density, up to lists that fill: traced with a clear
// frame and with ink on the frame (each neighbour read tested), the lists
// and the marks agree.
TEST(GradContour, RandomInkTracesAlikeWithAndWithoutFrameInk) {
  std::mt19937 rng(78);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    Image clear, framed;
    const unsigned density = 1 + trial % 15;  // in sixteenths
    for (int y = 1; y <= 78; ++y)
      for (int x = 1; x <= 78; ++x)
        if (rng() % 16 < density) clear.set(x, y), framed.set(x, y);
    framed.set(trial % 80, 0);
    framed.set(79, trial % 80);
    clear.trace();
    framed.trace();
    ASSERT_EQ(framed.count, clear.count);
    for (int k = 0; k < clear.count; ++k) ASSERT_EQ(framed.point(k), clear.point(k)) << k;
    for (int y = 1; y <= 78; ++y)
      for (int x = 1; x <= 78; ++x) {
        const size_t at = static_cast<size_t>(y) * ograd_image_stride + x;
        ASSERT_EQ(framed.pixels[at], clear.pixels[at]) << x << "," << y;
      }
  }
}

// Pooling the counts as integers gives the values of pooling them as
// floats, up to counts that fill the contour lists; the float root of the
// features is their root in double precision rounded to float.
TEST(GradContour, CountPoolingAndRootsMatchTheirDoubleForms) {
  std::mt19937 rng(91);
  for (int trial = 0; trial < 8; ++trial) {
    std::vector<int32_t> counts(ograd_histogram_size);
    const uint32_t top = trial == 0 ? ograd_contour_capacity : 1u + rng() % 300;
    for (int32_t &c : counts) c = static_cast<int32_t>(rng() % (top + 1));
    std::vector<float> as_floats(counts.begin(), counts.end()), by_floats(ograd_pooled_size),
        by_counts(ograd_pooled_size);
    ograd_pool_directions(as_floats.data(), by_floats.data());
    ograd_pool_counts(counts.data(), by_counts.data());
    for (int i = 0; i < ograd_pooled_size; ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(by_counts[i]), std::bit_cast<uint32_t>(by_floats[i])) << trial << ", " << i;
  }
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<float> feature(ograd_feature_size);
    for (float &f : feature) f = std::bit_cast<float>(static_cast<uint32_t>(rng()) & 0x7FFFFFFFu);
    feature[0] = 0.0f, feature[1] = -0.0f, feature[2] = std::numeric_limits<float>::infinity();
    feature[3] = std::numeric_limits<float>::denorm_min();
    std::vector<float> roots = feature;
    ograd_compress(roots.data());
    for (int i = 0; i < ograd_feature_size; ++i) {
      const float expected = static_cast<float>(std::sqrt(static_cast<double>(feature[i])));
      if (std::isnan(expected)) ASSERT_TRUE(std::isnan(roots[i])) << i;
      else ASSERT_EQ(std::bit_cast<uint32_t>(roots[i]), std::bit_cast<uint32_t>(expected)) << feature[i];
    }
  }
}

TEST(GradContour, ContourLimitIsNeverPassed) {
  Image im;
  for (int y = 1; y <= 78; ++y)
    for (int x = 1; x <= 78; ++x)
      if ((x + y) % 2 == 0) im.set(x, y);
  im.trace();
  EXPECT_GT(im.count, ograd_contour_capacity - 2);
  EXPECT_LE(im.count, ograd_contour_capacity);
  EXPECT_TRUE(im.terminator(im.count - 1));
  for (int k = 0; k < im.count; ++k) {
    EXPECT_GE(im.codes[k], -1);
    EXPECT_LT(im.codes[k], 16);
  }
  std::vector<int32_t> histogram(ograd_histogram_size, -1);
  ograd_direction_histogram(im.xs.data(), im.ys.data(), im.codes.data(), im.count,
                            histogram.data());
  long total = 0;
  for (int32_t v : histogram) total += v;
  EXPECT_GT(total, 0);
}

TEST(GradContour, HistogramCellsAreSixPixelsWide) {
  // One coded entry at each probed coordinate; the entry's cell is read back.
  const std::vector<std::pair<int, int>> cells = {{1, 0}, {6, 0}, {7, 1}, {72, 11},
                                                  {73, 12}, {78, 12}};
  for (auto [coordinate, cell] : cells) {
    const int32_t xs[1] = {coordinate}, ys[1] = {1}, codes[1] = {5};
    std::vector<int32_t> histogram(ograd_histogram_size, 0);
    ograd_direction_histogram(xs, ys, codes, 1, histogram.data());
    EXPECT_EQ(histogram[(5 * 13 + 0) * 13 + cell], 1) << coordinate;
  }
}

TEST(GradContour, PoolingBlurAndProjection) {
  std::vector<float> histogram(ograd_histogram_size, 0.0f);
  auto h = [&](int code, int row, int col) -> float & {
    return histogram[(code * 13 + row) * 13 + col];
  };
  h(0, 6, 6) = 3.0f;   // plane 0, twice
  h(15, 6, 6) = 1.0f;  // plane 0 and plane 7
  h(1, 6, 6) = 2.0f;   // plane 0 and plane 1
  std::vector<float> pooled(ograd_pooled_size);
  ograd_pool_directions(histogram.data(), pooled.data());
  EXPECT_FLOAT_EQ(pooled[6 * 13 + 6], 1.0f + 6.0f + 2.0f);
  EXPECT_FLOAT_EQ(pooled[(1 * 13 + 6) * 13 + 6], 2.0f);
  EXPECT_FLOAT_EQ(pooled[(7 * 13 + 6) * 13 + 6], 1.0f);

  std::vector<float> feature(ograd_feature_size);
  ograd_blur_decimate(pooled.data(), feature.data());
  EXPECT_FLOAT_EQ(feature[3 * 7 + 3], static_cast<float>(0.1939 * 9.0));  // centre weight
  EXPECT_FLOAT_EQ(feature[3 * 7 + 4], static_cast<float>(0.0169 * 9.0));  // two cells right
  EXPECT_FLOAT_EQ(feature[4 * 7 + 4], 0.0f);                              // kernel corner
  EXPECT_FLOAT_EQ(feature[2 * 7 + 3], static_cast<float>(0.0169 * 9.0));

  // Edge cells leave out the terms outside the grid.
  std::vector<float> edge(ograd_pooled_size, 1.0f);
  ograd_blur_decimate(edge.data(), feature.data());
  const double corner = 0.1939 + 2 * 0.1054 + 2 * 0.0169 + 0.0573 + 2 * 0.0092;
  EXPECT_FLOAT_EQ(feature[0], static_cast<float>(corner));

  ograd_compress(feature.data());
  EXPECT_FLOAT_EQ(feature[0], static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(corner)))));

  // Row i of the matrix picks feature i + 1 and weighs it by i.
  std::vector<float> matrix(ograd_projected_size * ograd_feature_size, 0.0f);
  std::vector<float> x(ograd_feature_size);
  for (int n = 0; n < ograd_feature_size; ++n) x[n] = 0.5f * n;
  for (int i = 0; i < ograd_projected_size; ++i) matrix[i * ograd_feature_size + i + 1] = i;
  std::vector<float> out(ograd_projected_size);
  ograd_project(matrix.data(), x.data(), out.data());
  for (int i = 0; i < ograd_projected_size; ++i) EXPECT_FLOAT_EQ(out[i], i * 0.5f * (i + 1));
}

}  // namespace
