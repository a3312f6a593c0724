// The gradient feature pipeline: the scratch block, the spacing rules of the
// line-density map, the majority filter's edges, and whole extractions.
#include "grad/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "grad/contour.h"
#include "grad_fixture.h"

namespace {

constexpr float c43 = 1.3333334f;

TEST(GradPipeline, ScratchRegionsFollowEachOther) {
  std::vector<uint8_t> block(ograd_scratch_size, 0);
  ograd_scratch_init(block.data());
  const size_t expected[12] = {48,     1616,   1616,   41616,  81616,  121616,
                               161616, 181616, 201616, 221616, 232432, 243248};
  for (int r = 0; r < 12; ++r)
    EXPECT_EQ(static_cast<size_t>(ograd_region_of(block.data(), r) - block.data()), expected[r]) << r;
  // The last region holds the pooled histogram exactly.
  EXPECT_EQ(ograd_scratch_size - expected[11], ograd_pooled_size * sizeof(float));
}

struct SpacingCase {
  const char *name;
  std::vector<int> ink;  // positions 0..length-1 that are ink
  int length;
  std::vector<float> expected;  // per position
};

// expected values built from runs: value v over positions [from, to].
std::vector<float> spans(int length, std::vector<std::tuple<int, int, float>> parts) {
  std::vector<float> v(static_cast<size_t>(length), -1.0f);
  for (auto [from, to, value] : parts)
    for (int i = from; i <= to; ++i) v[static_cast<size_t>(i)] = value;
  return v;
}

std::vector<int> range(int from, int to, std::vector<int> more = {}) {
  for (int i = from; i <= to; ++i) more.push_back(i);
  return more;
}

TEST(GradPipeline, LineSpacingRules) {
  const SpacingCase cases[] = {
      {"no ink", {}, 64, spans(64, {{0, 63, 256.0f}})},
      {"one run, row", range(10, 20), 64, spans(64, {{0, 63, 128.0f}})},
      {"one run, column", range(10, 20), 63, spans(63, {{0, 62, 126.0f}})},
      {"two runs", range(2, 4, range(10, 12)), 64,
       spans(64, {{0, 1, 128.0f}, {2, 4, 8.0f}, {5, 9, c43 * 16}, {10, 12, 8.0f}, {13, 63, 128.0f}})},
      {"three runs", range(2, 3, range(8, 9, range(20, 25))), 64,
       spans(64, {{0, 1, 128.0f},
                  {2, 3, 6.0f},
                  {4, 7, c43 * 12},
                  {8, 9, c43 * 18},
                  {10, 19, c43 * 28},
                  {20, 25, 16.0f},
                  {26, 63, 128.0f}})},
      // A run open at the last position ends one before it; that pixel is
      // background after the last run.
      {"open last run", range(5, 7, range(55, 62)), 63,
       spans(63, {{0, 4, 126.0f}, {5, 7, 50.0f}, {8, 54, c43 * 104}, {55, 61, 54.0f}, {62, 62, 126.0f}})},
      {"open single pixel", range(5, 7, {62}), 63,
       spans(63, {{0, 4, 126.0f}, {5, 7, 57.0f}, {8, 61, c43 * 111}, {62, 62, 126.0f}})},
      {"open single pixel, full row", range(10, 12, {63}), 64,
       spans(64, {{0, 9, 128.0f}, {10, 12, 53.0f}, {13, 62, c43 * 103}, {63, 63, 128.0f}})},
      {"ink everywhere", range(0, 63), 64, spans(64, {{0, 63, 128.0f}})},
  };
  for (const SpacingCase &t : cases) {
    SCOPED_TRACE(t.name);
    // Read every third byte and write every second value, as the columns do.
    std::vector<uint8_t> line(static_cast<size_t>(3 * t.length), 0);
    for (int i : t.ink) line[static_cast<size_t>(3 * i)] = 1;
    std::vector<float> out(static_cast<size_t>(2 * t.length), -7.0f);
    ograd_line_spacing(line.data(), 3, t.length, out.data(), 2);
    for (int i = 0; i < t.length; ++i) {
      EXPECT_EQ(out[static_cast<size_t>(2 * i)], t.expected[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(out[static_cast<size_t>(2 * i + 1)], -7.0f) << i;
    }
  }
}

// The line-density map against the spacing of each row and column line by
// line and the density rule term by term.
TEST(GradPipeline, LineDensityMatchesLineByLine) {
  std::mt19937 rng(63);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<uint8_t> framed(66 * 200, 0);
    const unsigned density = trial == 0 ? 8 : trial == 1 ? 0 : 1 + rng() % 7;
    for (int r = 0; r < 63; ++r)
      for (int c = 0; c < 64; ++c)
        if (rng() % 8 < density) framed[static_cast<size_t>((r + 1) * 200 + c + 1)] = 1;
    std::vector<float> h(63 * 64), v(63 * 64), d(63 * 64), hr(63 * 64), vr(63 * 64);
    ograd_line_density(framed.data(), h.data(), v.data(), d.data());
    for (int r = 0; r < 63; ++r)
      ograd_line_spacing(framed.data() + (r + 1) * 200 + 1, 1, 64, hr.data() + r * 64, 1);
    for (int c = 0; c < 64; ++c)
      ograd_line_spacing(framed.data() + 200 + c + 1, 200, 63, vr.data() + c, 64);
    for (size_t i = 0; i < d.size(); ++i) {
      ASSERT_EQ(h[i], hr[i]) << i;
      ASSERT_EQ(v[i], vr[i]) << i;
      const double qh = 64.0 / hr[i], qv = 64.0 / vr[i];
      const float want = double{hr[i]} + vr[i] < 384.0 ? static_cast<float>(qh > qv ? qh : qv) : 0.0f;
      ASSERT_EQ(d[i], want) << i;
    }
  }
}

// The resampling against its definition: ordered sums, a search from the
// start for each target, and a pixel looked up for each output position.
TEST(GradPipeline, ResampleMatchesItsDefinition) {
  std::mt19937 rng(78);
  for (int trial = 0; trial < 16; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<float> density(63 * 64, 0.0f);
    std::vector<uint8_t> counts(66 * 200, 0);
    // Trial 0 has no density at all; others leave rows and columns empty
    // so that the maps jump and repeat.
    const int empty_rows = static_cast<int>(rng() % 40), empty_cols = static_cast<int>(rng() % 40);
    for (int r = 0; r < 63; ++r)
      for (int c = 0; c < 64; ++c) {
        if (trial == 0 || (r + trial) % 63 < empty_rows / 2 || (c * 7 + trial) % 64 < empty_cols / 2)
          continue;
        const unsigned kind = rng() % 4;
        density[static_cast<size_t>(r * 64 + c)] =
            kind == 0 ? 0.0f : 64.0f / static_cast<float>(1 + rng() % 200);
      }
    for (int r = 0; r < 63; ++r)
      for (int c = 0; c < 64; ++c)
        counts[static_cast<size_t>((r + 1) * 200 + c + 1)] = static_cast<uint8_t>(rng() % 5);

    auto map = [](const std::vector<double> &sums) {
      std::vector<float> profile;
      double running = 0.0;
      for (double s : sums) profile.push_back(static_cast<float>(running += 1.25 + s));
      std::vector<int> m;
      for (int k = 0; k < 78; ++k) {
        const double target = (k - 0.5) * (running * 0.01282051282051282);
        int i = 0;
        while (i < static_cast<int>(profile.size()) - 1 &&
               !(double{profile[static_cast<size_t>(i)]} >= target))
          ++i;
        m.push_back(i);
      }
      return m;
    };
    std::vector<double> column(64, 0.0), row(63, 0.0);
    for (int c = 0; c < 64; ++c)
      for (int r = 0; r < 63; ++r) column[static_cast<size_t>(c)] += density[static_cast<size_t>(r * 64 + c)];
    for (int r = 0; r < 63; ++r)
      for (int c = 0; c < 64; ++c) row[static_cast<size_t>(r)] += density[static_cast<size_t>(r * 64 + c)];
    const std::vector<int> colmap = map(column), rowmap = map(row);

    std::vector<uint8_t> out(80 * 200, 9), work(1132, 0);
    ograd_resample(density.data(), counts.data(), out.data(), work.data());
    for (int l = 0; l < 80; ++l)
      for (int m = 0; m < 80; ++m) {
        uint8_t want = 0;
        if (l >= 1 && l <= 78 && m >= 1 && m <= 78)
          want = counts[static_cast<size_t>((rowmap[static_cast<size_t>(l - 1)] + 1) * 200 +
                                            colmap[static_cast<size_t>(m - 1)] + 1)] > 2;
        ASSERT_EQ(out[static_cast<size_t>(l * 200 + m)], want) << l << " " << m;
      }
  }
}

struct Image80 {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(80 * 200, 0);
  uint8_t &at(int y, int x) { return pixels[static_cast<size_t>(y) * 200 + x]; }
  void fill(int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) at(y, x) = 1;
  }
};

TEST(GradPipeline, MajorityFilterEdges) {
  // A block at the top right covers the pixel (row 2, column 77): column 78
  // repeats it in every row.
  {
    Image80 in, out;
    in.fill(76, 1, 3, 3);
    out.pixels.assign(out.pixels.size(), 9);
    ograd_majority_filter(in.pixels.data(), out.pixels.data());
    EXPECT_EQ(out.at(2, 77), 1);
    for (int y = 1; y <= 78; ++y) EXPECT_EQ(out.at(y, 78), 1) << y;
    EXPECT_EQ(out.at(1, 77), 1);  // row 1 repeats row 2
    for (int i = 0; i < 80; ++i) {
      EXPECT_EQ(out.at(0, i), 0);
      EXPECT_EQ(out.at(79, i), 0);
      EXPECT_EQ(out.at(i, 0), 0);
      EXPECT_EQ(out.at(i, 79), 0);
    }
  }
  // The same block lower down leaves column 78 empty, though its own row's
  // column 77 is ink; column 1 repeats column 2 of its row.
  {
    Image80 in, out;
    in.fill(76, 39, 3, 3);
    in.fill(1, 60, 3, 3);
    ograd_majority_filter(in.pixels.data(), out.pixels.data());
    EXPECT_EQ(out.at(40, 77), 1);
    for (int y = 1; y <= 78; ++y) EXPECT_EQ(out.at(y, 78), 0) << y;
    EXPECT_EQ(out.at(61, 2), 1);
    EXPECT_EQ(out.at(61, 1), 1);
    EXPECT_EQ(out.at(60, 1), out.at(60, 2));
  }
  // Five of nine make ink, four do not.
  {
    Image80 in, out;
    in.at(20, 20) = in.at(20, 21) = in.at(20, 22) = in.at(21, 20) = 1;
    ograd_majority_filter(in.pixels.data(), out.pixels.data());
    EXPECT_EQ(out.at(21, 21), 0);
    in.at(22, 22) = 1;
    ograd_majority_filter(in.pixels.data(), out.pixels.data());
    EXPECT_EQ(out.at(21, 21), 1);
  }
}

// Inside the border every pixel is the sum of its 3 x 3 block over five,
// for any byte values.
TEST(GradPipeline, MajorityFilterInteriorIsNineSumOverFive) {
  std::mt19937 rng(5);
  Image80 in, out;
  for (uint8_t &v : in.pixels) v = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : rng() & 1);
  ograd_majority_filter(in.pixels.data(), out.pixels.data());
  for (int y = 2; y <= 77; ++y)
    for (int x = 2; x <= 77; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += in.at(y + dy, x + dx);
      ASSERT_EQ(out.at(y, x), static_cast<uint8_t>(sum / 5)) << y << " " << x;
    }
}

std::vector<float> extract(orec_t *rec, const testutil::Bitmap &b, orec_rect_t rect) {
  const orec_image_t image = b.image();
  EXPECT_EQ(ograd_extract(rec->base->generation, rec, &image, &rect), 0);
  const float *out = ograd_result(*rec);
  return std::vector<float>(out, out + ograd_projected_size);
}

std::vector<float> features(const orec_t *rec) {
  const float *f = reinterpret_cast<const float *>(ograd_region_of(rec->grad_scratch.data(), 0));
  return std::vector<float>(f, f + ograd_feature_size);
}

TEST(GradPipeline, EmptyRectangleGivesZeroFeature) {
  gradtest::Setup s("pipe_empty", gradtest::random_model(3, 1));
  ASSERT_TRUE(s.ok());
  const testutil::Bitmap blank(40, 40);
  const std::vector<float> projected = extract(s.rec, blank, {3, 3, 30, 30});
  for (float v : projected) EXPECT_EQ(v, 0.0f);
  for (float v : features(s.rec)) EXPECT_EQ(v, 0.0f);
}

TEST(GradPipeline, ExtractionDependsOnlyOnTheImage) {
  gradtest::Setup s("pipe_repeat", gradtest::random_model(3, 2));
  ASSERT_TRUE(s.ok());
  const testutil::Bitmap a = gradtest::glyph(40, 48), b = gradtest::glyph(120, 90);
  const orec_rect_t ra{0, 0, a.width, a.height}, rb{0, 0, b.width, b.height};
  const std::vector<float> first = extract(s.rec, a, ra);
  const std::vector<float> first_features = features(s.rec);
  const std::vector<float> other = extract(s.rec, b, rb);
  EXPECT_NE(first, other);
  EXPECT_EQ(extract(s.rec, a, ra), first);

  // The feature is non-negative (square roots of counts) and is projected
  // with the dictionary's matrix.
  double check = 0.0;
  for (int n = 0; n < ograd_feature_size; ++n) {
    EXPECT_GE(first_features[n], 0.0f);
    check += double{s.base->grad_columns[static_cast<size_t>(n) * 128]} * first_features[n];
  }
  EXPECT_FLOAT_EQ(first[0], static_cast<float>(check));

  // The same glyph placed at another bit offset of a wider bitmap.
  testutil::Bitmap wide(a.width + 13, a.height + 4);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.get(x, y)) wide.set(x + 13, y + 4);
  EXPECT_EQ(extract(s.rec, wide, {13, 4, a.width, a.height}), first);
}

// A fine checkerboard over the largest rectangle, and the largest
// rectangle full of ink: the sanitizers watch every stage's bounds.
TEST(GradPipeline, LargeBusyImagesStayInsideTheScratchBlock) {
  gradtest::Setup s("pipe_checker", gradtest::random_model(2, 3));
  ASSERT_TRUE(s.ok());
  testutil::Bitmap board(266, 266);
  for (int y = 0; y < 266; ++y)
    for (int x = 0; x < 266; ++x)
      if ((x + y) % 2 == 0) board.set(x, y);
  for (float v : extract(s.rec, board, {0, 0, 266, 266})) EXPECT_TRUE(std::isfinite(v));
  testutil::Bitmap full(266, 266);
  full.fill_rect(0, 0, 266, 266);
  for (float v : extract(s.rec, full, {0, 0, 266, 266})) EXPECT_TRUE(std::isfinite(v));
}

TEST(GradPipeline, RefusedRectangles) {
  gradtest::Setup s("pipe_rects", gradtest::random_model(2, 4));
  ASSERT_TRUE(s.ok());
  const testutil::Bitmap b(300, 300);
  const orec_image_t image = b.image();
  const orec_rect_t refused[] = {{0, 0, 267, 10}, {0, 0, 10, 267}, {0, 0, 4, 4},
                                 {0, 0, 0, 20},   {0, 0, 20, -1},  {-1, 0, 20, 20}};
  for (const orec_rect_t &r : refused)
    EXPECT_EQ(ograd_extract(2, s.rec, &image, &r), -1) << r.x << " " << r.width << "x" << r.height;
  const orec_rect_t accepted[] = {{0, 0, 266, 266}, {0, 0, 4, 5}, {7, 9, 5, 4}};
  for (const orec_rect_t &r : accepted) EXPECT_EQ(ograd_extract(6, s.rec, &image, &r), 0);
}

}  // namespace
