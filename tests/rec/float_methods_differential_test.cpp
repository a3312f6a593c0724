// The fast routines of the floating-point methods against the plain ones,
// bit for bit: the gradient blur, projection and eigenvector products of
// every compiled SIMD target; for the logarithmic subspace distance '#', the
// interleaved sums and the stored value through each target's
// double-precision sums with their error bound, on random
// values over wide ranges and on rendered digits through the default
// dictionaries and a writer-made generation-4 numeral dictionary.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/gen34_fixture.h"
#include "common/placed_glyph.h"
#include "common/simd_choice.h"
#include "common/test_util.h"
#include "dic/grad_copies.h"
#include "dic/grad_reader.h"
#include "glyph.h"
#include "grad/contour.h"
#include "rec/float_simd.h"
#include "rec/grad_method.h"
#include "rec/recognizer.h"
#include "rec/subspace_log.h"
#include "render.h"
#include "tarnwick.h"

namespace {

// Values of every sign over many binades, zeros included, and pairs of
// large opposite values within each segment of `segment` values (the terms
// of one sum) that cancel, so that the rounding of every sum depends on its
// order (a sum in another order gives other bits).
std::vector<float> wide_values(std::mt19937 &rng, size_t n, int max_exponent, size_t segment) {
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-max_exponent, max_exponent), large(20, 50);
  std::vector<float> v(n);
  for (float &x : v) x = rng() % 16 == 0 ? 0.0f : std::ldexp(mantissa(rng), exponent(rng));
  for (size_t k = 0; k < n / 16; ++k) {
    const size_t i = rng() % n, j = i - i % segment + rng() % segment;
    v[i] = std::ldexp(mantissa(rng), large(rng));
    if (j != i && j < n) v[j] = -v[i];
  }
  return v;
}

bool same_bits(long double a, long double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// The projection by columns, on every target and plain, against the plain
// projection by rows: features with zeros of both signs (left out) and
// matrices with infinities and NaNs in the columns of zero features (kept).
TEST(GradProjectionDifferential, EveryTargetMatchesPlain) {
  ASSERT_GE(orec_float_target_count(), 1);
  std::mt19937 rng(17);
  for (int trial = 0; trial < 48; ++trial) {
    const int range = trial % 2 == 0 ? 4 : 40;
    std::vector<float> matrix =
        wide_values(rng, size_t{ograd_projected_size} * ograd_feature_size, range, ograd_feature_size);
    std::vector<float> feature = wide_values(rng, ograd_feature_size, range, ograd_feature_size);
    const int kind = trial % 4;
    if (kind == 0)
      for (float &f : feature) f = std::fabs(f);  // as after the square roots
    if (kind == 1)
      for (float &f : feature) f = 1.0f;  // the pairs of a row cancel exactly
    if (kind >= 2)
      for (float &f : feature)
        if (rng() % 5 < 2) f = rng() % 2 == 0 ? 0.0f : -0.0f;
    if (kind == 3) {
      const float odd[3] = {std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
      for (int k = 0; k < 6; ++k) {
        const size_t row = rng() % ograd_projected_size, column = rng() % ograd_feature_size;
        matrix[row * ograd_feature_size + column] = odd[k % 3];
        if (k % 2 == 0) feature[column] = 0.0f;
      }
    }
    std::vector<float> columns(matrix.size());
    std::vector<uint8_t> kept(ograd_feature_size);
    odic_grad_projection_columns(matrix.data(), columns.data(), kept.data());
    float plain[ograd_projected_size], fast[ograd_projected_size];
    ograd_project(matrix.data(), feature.data(), plain);
    for (int t = -1; t < orec_float_target_count(); ++t) {
      orec_float_kernels_target(t).project(columns.data(), kept.data(), feature.data(), fast);
      for (int i = 0; i < ograd_projected_size; ++i)
        ASSERT_TRUE(std::isnan(plain[i]) ? std::isnan(fast[i])
                                          : std::bit_cast<uint32_t>(fast[i]) == std::bit_cast<uint32_t>(plain[i]))
            << orec_float_target_name(t) << ", trial " << trial << ", row " << i << ": " << fast[i]
            << " against " << plain[i];
    }
  }
  EXPECT_EQ(orec_float_kernels_target(-1).project, &ograd_project_columns_plain);
  EXPECT_STREQ(orec_float_target_name(-1), "plain");
}

// The linear scores of the preselection on every target against the plain
// ones: class counts around the blocks of 32 and groups of 4, records
// apart as in a dictionary, starting values of every size.
TEST(GradClassScoresDifferential, EveryTargetMatchesPlain) {
  std::mt19937 rng(37);
  constexpr ptrdiff_t stride = odic_grad_record_size / sizeof(float);
  for (int32_t count : {1, 3, 4, 5, 31, 32, 33, 36, 48, 70}) {
    const int range = count % 2 == 0 ? 4 : 40;
    const std::vector<float> means = wide_values(rng, static_cast<size_t>(count) * stride, range, 128);
    const std::vector<float> feature = wide_values(rng, 128, range, 128);
    std::vector<double> first(static_cast<size_t>(count));
    for (double &f : first) f = std::ldexp(static_cast<double>(rng() % 2001) - 1000.0, static_cast<int>(rng() % 40) - 20);
    std::vector<double> plain(first.size()), fast(first.size());
    ograd_class_scores_plain(means.data(), stride, count, first.data(), feature.data(), plain.data());
    for (int t = 0; t < orec_float_target_count(); ++t) {
      orec_float_kernels_target(t).class_scores(means.data(), stride, count, first.data(), feature.data(),
                                                fast.data());
      for (int32_t k = 0; k < count; ++k)
        ASSERT_EQ(std::bit_cast<uint64_t>(fast[k]), std::bit_cast<uint64_t>(plain[k]))
            << orec_float_target_name(t) << ", count " << count << ", class " << k;
    }
  }
}

TEST(GradBlurDifferential, EveryTargetMatchesPlain) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<float> pooled = wide_values(rng, ograd_pooled_size, trial % 2 == 0 ? 4 : 40, 13);
    if (trial % 3 == 0)
      for (float &p : pooled) p = std::round(std::fabs(p) * 16);  // counts, as pooled
    float plain[ograd_feature_size], fast[ograd_feature_size];
    ograd_blur_decimate(pooled.data(), plain);
    for (int t = 0; t < orec_float_target_count(); ++t) {
      orec_float_kernels_target(t).blur_decimate(pooled.data(), fast);
      for (int i = 0; i < ograd_feature_size; ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(fast[i]), std::bit_cast<uint32_t>(plain[i]))
            << orec_float_target_name(t) << ", trial " << trial << ", value " << i;
    }
  }
}

// The eigenvector products of 1 to 15 classes at once (the kernels take
// them in pairs, an odd one alone), from the copies by component, on every
// target and plain, against the sums over each vector in order.
TEST(GradEigenDotsDifferential, EveryTargetMatchesTheVectorSums) {
  std::mt19937 rng(29);
  for (int trial = 0; trial < 45; ++trial) {
    const int range = trial % 2 == 0 ? 4 : 40;
    const size_t count = 1 + static_cast<size_t>(trial) % orec_grad_preselected;
    std::vector<float> copies(count * odic_grad_eigen_values);
    std::vector<const float *> vectors(count);
    std::vector<double> diffs(count * 128), expected(count * ograd_eigenpairs);
    for (size_t k = 0; k < count; ++k) {
      // Differences of two floats, as the distance forms them.
      const std::vector<float> a = wide_values(rng, 128, range, 128), b = wide_values(rng, 128, range, 128);
      for (int i = 0; i < 128; ++i) diffs[k * 128 + i] = double{a[i]} - double{b[i]};
      for (int e = 0; e < ograd_eigenpairs; ++e) {
        const std::vector<float> v = wide_values(rng, 128, range, 128);
        odic_grad_set_eigenvector(copies.data() + k * odic_grad_eigen_values, e, v.data());
        double dot = 0.0;
        for (int i = 0; i < 128; ++i) dot += double{v[i]} * diffs[k * 128 + i];
        expected[k * ograd_eigenpairs + e] = dot;
      }
      vectors[k] = copies.data() + k * odic_grad_eigen_values;
    }
    std::vector<double> dots(expected.size());
    for (int t = -1; t < orec_float_target_count(); ++t) {
      orec_float_kernels_target(t).eigen_dots(static_cast<int32_t>(count), vectors.data(), diffs.data(),
                                              dots.data());
      for (size_t j = 0; j < dots.size(); ++j)
        ASSERT_EQ(std::bit_cast<uint64_t>(dots[j]), std::bit_cast<uint64_t>(expected[j]))
            << orec_float_target_name(t) << ", trial " << trial << ", class " << j / ograd_eigenpairs
            << ", pair " << j % ograd_eigenpairs;
    }
  }
}

// The line-density map on every target against plain: spacings as the
// pipeline makes them (whole and scaled, zero) and sums on both sides of the
// limit, over a count that leaves a tail past the last whole vector.
TEST(GradDensityDifferential, EveryTargetMatchesPlain) {
  std::mt19937 rng(41);
  constexpr int32_t count = 4032 + 7;
  std::vector<float> h(count), v(count);
  for (int32_t i = 0; i < count; ++i) {
    switch (i % 5) {
      case 0: h[i] = static_cast<float>(rng() % 257), v[i] = static_cast<float>(rng() % 257); break;
      case 1: h[i] = std::ldexp(static_cast<float>(rng() % 4096), -3), v[i] = 384.0f - h[i]; break;
      case 2:
        h[i] = 192.0f;
        v[i] = std::nextafter(192.0f, rng() % 2 == 0 ? 0.0f : 400.0f);
        break;
      case 3: h[i] = rng() % 3 == 0 ? 0.0f : std::ldexp(1.0f, -static_cast<int>(rng() % 140)), v[i] = 3.0f; break;
      default: h[i] = 0.7f * static_cast<float>(rng() % 600), v[i] = 0.3f * static_cast<float>(rng() % 900);
    }
    if (rng() % 2 == 0) std::swap(h[i], v[i]);
  }
  std::vector<float> plain(count), fast(count);
  ograd_density_plain(h.data(), v.data(), count, plain.data());
  for (int t = 0; t < orec_float_target_count(); ++t) {
    orec_float_kernels_target(t).density(h.data(), v.data(), count, fast.data());
    for (int32_t i = 0; i < count; ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(fast[i]), std::bit_cast<uint32_t>(plain[i]))
          << orec_float_target_name(t) << ", point " << i << ": " << h[i] << ", " << v[i];
  }
}

// The stored distance through the double-precision sums of every target
// (and the plain ones) against the plain extended-precision one, for both
// generations' limits.
void expect_stored_matches(const float *x, const float *m, const float *axes, float scale,
                           float factor, float offset, int32_t B, int32_t P) {
  for (uint16_t limit : {uint16_t{32767}, uint16_t{65535}}) {
    const uint16_t plain = orec_subspace_log_stored(
        orec_subspace_log_distance(x, m, axes, scale, factor, offset, B, P), limit);
    std::vector<double> lengths(static_cast<size_t>(B) + 1);
    orec_axis_lengths(axes, B, P, lengths.data());
    for (int t = -1; t < orec_float_target_count(); ++t)
      ASSERT_EQ(orec_subspace_log_stored_fast(x, m, axes, lengths.data(), scale, factor, offset, B,
                                              P, limit, orec_float_kernels_target(t).log_sums),
                plain)
          << orec_float_target_name(t) << ", B " << B << ", P " << P << ", scale " << scale
          << ", factor " << factor << ", offset " << offset;
  }
}

TEST(SubspaceLogDifferential, InterleavedSumsMatchPlain) {
  struct Case {
    int32_t B, P;
    int range;
  };
  // Axis counts around the group sizes, one-dimensional to full vectors,
  // and lengths past the stretches in which the fast sums form differences.
  const Case cases[] = {{0, 576, 3},  {1, 1, 3},    {3, 7, 10},   {4, 576, 3},
                        {5, 33, 20},  {6, 1030, 5}, {7, 2100, 3}, {8, 576, 3},
                        {9, 100, 30}, {12, 576, 3}, {13, 576, 12}, {20, 64, 3}};
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const Case &c : cases) {
    for (int trial = 0; trial < 8; ++trial) {
      const size_t P = static_cast<size_t>(c.P);
      const std::vector<float> x = wide_values(rng, P, c.range, P);
      const std::vector<float> m = wide_values(rng, P, c.range, P);
      const std::vector<float> axes = wide_values(rng, static_cast<size_t>(c.B) * P + 1, c.range, P);
      // Factors of both signs reach arguments without a logarithm too.
      const float factor = (trial % 4 == 3 ? -1.0f : 1.0f) * std::ldexp(unit(rng), -trial);
      const float scale = 100.0f * unit(rng), offset = 1000.0f * unit(rng);
      const long double plain =
          orec_subspace_log_distance(x.data(), m.data(), axes.data(), scale, factor, offset, c.B, c.P);
      const long double fast = orec_subspace_log_distance_fast(x.data(), m.data(), axes.data(), scale,
                                                               factor, offset, c.B, c.P);
      ASSERT_TRUE(same_bits(plain, fast)) << "B " << c.B << ", P " << c.P << ", trial " << trial
                                          << ": " << static_cast<double>(plain) << " against "
                                          << static_cast<double>(fast);
      expect_stored_matches(x.data(), m.data(), axes.data(), scale, factor, offset, c.B, c.P);
    }
  }
}

TEST(SubspaceLogDifferential, StoredValuesAtTheBoundariesMatchPlain) {
  // Distances that are whole numbers, or arguments of exactly 0 or just
  // beside it, leave the double-precision sums undecided: the extended
  // evaluation must then give the stored value.
  const float x[4] = {2, 0, 0, 0}, m[4] = {0, 0, 0, 0}, axis[4] = {0, 1, 0, 0};
  struct Case {
    float scale, factor, offset;
  };
  const Case cases[] = {
      {10, 0, 100},           // exactly 100
      {10, 0, 0},             // exactly 0
      {1, 0, 32767},          // exactly the limit of generation 6
      {1, -0.25f, 5},         // argument 1 - 4/4 = 0: no logarithm
      {1, -0.2499999f, 5},    // a tiny positive argument: far below 0
      {1, -0.2500001f, 5},    // a tiny negative argument
      {1000, 0.75f, 0},       // 1000 ln 4, well inside a step
      {-3, 1e-30f, 7},        // 7 - 3e-30 x 4: just below a whole number
      {-1, 0x1p-62f, 7},      // 7 - ln(1 + 2^-60): 7 in double precision, 6 in extended
  };
  for (const Case &c : cases)
    for (int32_t B : {0, 1})
      expect_stored_matches(x, m, axis, c.scale, c.factor, c.offset, B, 4);
}

using Image = testutil::PlacedGlyph;

// Digits at several sizes and bit offsets, from the fonts of the set that
// are installed.
const std::vector<Image> &digit_images() {
  static const std::vector<Image> all = [] {
    std::vector<Image> out;
    const char *fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
    int k = 0;
    for (const char *font : fonts) {
      if (!std::filesystem::exists(font)) continue;
      builder::FontRenderer r(font);
      if (!r.ok()) continue;
      for (uint32_t ch = '0'; ch <= '9'; ++ch)
        for (int em : {16, 24, 40, 72, 150}) {
          builder::Glyph g;
          if (!r.render(ch, em, g)) continue;
          out.push_back(testutil::place(g, k++ % 8));
        }
    }
    return out;
  }();
  return all;
}

struct Outcome {
  int32_t status;
  std::vector<uint16_t> codes, scores;
  bool operator==(const Outcome &) const = default;
};

std::vector<Outcome> recognize_all(orec_t *rec) {
  std::vector<Outcome> out;
  for (const Image &im : digit_images()) {
    const orec_image_t image{im.bits.data(), im.bytes_per_row, im.width, im.height};
    const orec_rect_t rect{im.x, 0, im.width - im.x, im.height};
    uint16_t codes[64] = {}, scores[64] = {};
    const int32_t status = orec_recognition(rec, &image, &rect, codes, scores, 20);
    out.push_back({status, std::vector<uint16_t>(codes, codes + 20), std::vector<uint16_t>(scores, scores + 20)});
  }
  return out;
}

// After each recognition with '#', every class's distance on the features
// just extracted, plain against interleaved, as computed and as stored.
void expect_log_distances_match(orec_t *rec) {
  const int32_t B = rec->base->axis_count, P = rec->base->proj_dim;
  const float *x = rec->float_features.data();
  int compared = 0;
  for (const Image &im : digit_images()) {
    const orec_image_t image{im.bits.data(), im.bytes_per_row, im.width, im.height};
    const orec_rect_t rect{im.x, 0, im.width - im.x, im.height};
    uint16_t codes[64], scores[64];
    if (orec_recognition(rec, &image, &rect, codes, scores, 10) < 0) continue;
    for (int32_t c = 0; c < rec->base->class_count; ++c) {
      const auto args = [&](auto distance) {
        return distance(x, rec->float_refs[c], rec->float_axes[c], rec->float_scale[c],
                        rec->float_factor[c], rec->float_offset[c], B, P);
      };
      const long double plain = args(orec_subspace_log_distance);
      const long double fast = args(orec_subspace_log_distance_fast);
      ASSERT_TRUE(same_bits(plain, fast)) << "class " << c << ": " << static_cast<double>(plain);
      expect_stored_matches(x, rec->float_refs[c], rec->float_axes[c], rec->float_scale[c],
                            rec->float_factor[c], rec->float_offset[c], B, P);
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

std::string data_file(const std::string &name) {
  return std::string(TARNWICK_SOURCE_DIR) + "/data/" + name;
}

void check_dictionary(const std::string &path) {
  odic_base_t *base = odic_base_new(path.c_str());
  ASSERT_NE(base, nullptr);
  orec_t *rec = orec_new(base, nullptr);
  ASSERT_NE(rec, nullptr);
  if (rec->fine_method == orec_fine_subspace_log) {
    expect_log_distances_match(rec);
  } else {
    tw::simd_force(tw::simd_plain);
    const std::vector<Outcome> plain = recognize_all(rec);
    for (int t = 0; t < orec_float_target_count(); ++t) {
      tw::simd_force(t);
      EXPECT_TRUE(recognize_all(rec) == plain) << orec_float_target_name(t);
    }
    tw::simd_force(tw::simd_best);
  }
  orec_delete(rec);
  odic_base_delete(base);
}

class FloatMethodsDifferential : public ::testing::TestWithParam<const char *> {};

TEST_P(FloatMethodsDifferential, RenderedDigitsMatchPlain) {
  if (digit_images().empty()) GTEST_SKIP() << "no glyph font installed";
  const std::string name = GetParam();
  if (name == "num4") {
    check_dictionary(testutil::write_temp(
        "num4.dic", dicwriter::write_num4(gen34test::num4_model(10, 8, 1.5f))));
    return;
  }
  const std::string path = data_file(name);
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not built";
  check_dictionary(path);
}

INSTANTIATE_TEST_SUITE_P(Dictionaries, FloatMethodsDifferential,
                         ::testing::Values("hash-digits.dic", "hw-digits.dic", "num4"),
                         [](const auto &info) {
                           std::string name = info.param;
                           for (char &c : name)
                             if (c == '.' || c == '-') c = '_';
                           return name;
                         });

}  // namespace
