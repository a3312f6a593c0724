// The kernels of the sixteen-direction extractor on every SIMD target this
// processor runs against the plain kernels, and whole extractions of every
// target against the plain one, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/bitmaps.h"
#include "feat/grad16.h"
#include "common/simd_choice.h"
#include "feat/grad16_simd.h"

namespace {

constexpr size_t kOut = 576;

// Restores the best kernels however a test ends.
struct Forced {
  explicit Forced(int index) { tw::simd_force(index); }
  ~Forced() { tw::simd_force(tw::simd_best); }
};

void expect_same_bits(const std::vector<float> &got, const std::vector<float> &want,
                      const char *target) {
  // Comparing the bit patterns tells +0 from -0, which == would not. A failed ASSERT leaves only
  // this helper, so the caller still goes on to the next target.
  for (size_t i = 0; i < kOut; ++i)
    ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i]))
        << target << ", value " << i << ": " << got[i] << " vs " << want[i];
}

TEST(Grad16Targets, SubsampleMatchesPlain) {
  constexpr int cells = 11, side = ofeat_grad16_grid_side;
  std::mt19937 rng(36);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    // Direction sums from tiny to large, some cells empty.
    std::vector<float> dirs(16 * cells * cells);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // About one value in five is 0; the others span exponents from -60 to 19, so that sums whose
    // terms differ hugely in size can show a changed order of addition.
    for (float &v : dirs)
      v = rng() % 5 == 0 ? 0.0f : std::ldexp(unit(rng), static_cast<int>(rng() % 80) - 60);
    std::vector<double> grid(ofeat_grad16_grid_size, 0.0);
    // The same sums in the layout the kernels read: direction last instead of first, and moved in
    // by two cells with zeros around. For k = 3, cy = 1, cx = 4, dirs[378] goes to row 3, column
    // 6, entry 3.
    for (int k = 0; k < 16; ++k)
      for (int cy = 0; cy < cells; ++cy)
        for (int cx = 0; cx < cells; ++cx)
          grid[static_cast<size_t>(((cy + 2) * side + cx + 2) * 16 + k)] =
              dirs[static_cast<size_t>(k * cells * cells + cy * cells + cx)];
    std::vector<float> plain(kOut), fast(kOut);
    ofeat_weighted_subsample(dirs.data(), plain.data());
    // Starts at -1, since the reference comes from ofeat_weighted_subsample and the plain kernel
    // with its padded grid needs checking as well.
    for (int t = -1; t < ofeat_grad16_target_count(); ++t) {
      ofeat_grad16_kernels_target(t).subsample(grid.data(), fast.data());
      expect_same_bits(fast, plain, ofeat_grad16_target_name(t));
    }
  }
}

TEST(Grad16Targets, BlurPairMatchesPlain) {
  // Forty averaging passes make 41 weights, so two neighbouring output rows together draw on 42
  // source rows.
  constexpr int columns = ofeat_grad16_blur_columns, taps = 42;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> rows(static_cast<size_t>(taps) * columns);
  const ofeat_grad16_kernels &plain = ofeat_grad16_plain_kernels();
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    // Row sums and weights as the blur makes them: multiples of 2^-40 up to
    // 2, zeros included; from no source row to every one.
    for (double &v : rows)
      v = rng() % 4 == 0 ? 0.0 : std::ldexp(std::floor(unit(rng) * 0x1p40), -40);
    const int n = trial == 0 ? 0 : static_cast<int>(rng() % (taps + 1));
    double w0[taps], w1[taps];
    const double *source[taps];
    for (int t = 0; t < n; ++t) {
      w0[t] = std::ldexp(std::floor(unit(rng) * 0x1p40), -40);
      w1[t] = rng() % 3 == 0 ? 0.0 : std::ldexp(std::floor(unit(rng) * 0x1p40), -40);
      source[t] = rows.data() + static_cast<size_t>(rng() % taps) * columns;
    }
    std::vector<float> want0(100), want1(100), got0(100), got1(100);
    plain.blur_pair(source, w0, w1, n, want0.data(), want1.data());
    for (int t = 0; t < ofeat_grad16_target_count(); ++t) {
      ofeat_grad16_kernels_target(t).blur_pair(source, w0, w1, n, got0.data(), got1.data());
      for (int c = 0; c < 100; ++c) {
        ASSERT_EQ(std::bit_cast<uint32_t>(got0[c]), std::bit_cast<uint32_t>(want0[c]))
            << ofeat_grad16_target_name(t) << ", first row, column " << c;
        ASSERT_EQ(std::bit_cast<uint32_t>(got1[c]), std::bit_cast<uint32_t>(want1[c]))
            << ofeat_grad16_target_name(t) << ", second row, column " << c;
      }
    }
  }
}

TEST(Grad16Targets, PointRowMatchesPlain) {
  constexpr int columns = ofeat_grad16_point_columns;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> base(columns, 0.0f);
  // Maps 99 columns onto 11 cells: columns 0 to 8 give 0, column 9 gives 99 / 98 = 1, and column
  // 98 would give 11 and is held at 10.
  for (int c = 0; c < 99; ++c)
    base[static_cast<size_t>(c)] = static_cast<float>(11 * c / 98 < 10 ? 11 * c / 98 : 10);
  const ofeat_grad16_kernels &plain = ofeat_grad16_plain_kernels();
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    // Plane values of every scale, equal neighbours (zero and axis-parallel
    // gradients), and gradients on and around the boundary angles.
    std::vector<float> lower(columns), upper(columns);
    for (int c = 0; c < columns; ++c) {
      const int scale = -static_cast<int>(rng() % 90);
      lower[static_cast<size_t>(c)] = rng() % 6 == 0 ? 0.0f : std::ldexp(unit(rng), scale);
      upper[static_cast<size_t>(c)] =
          rng() % 6 == 0 ? lower[static_cast<size_t>(c)] : std::ldexp(unit(rng), scale);
    }
    // A step of 1 resets column c + 1 to 1.0 and leaves a flat point; longer steps keep the
    // near-boundary gradient. The bound leaves room for the write to c + 1.
    for (int c = 0; c + 1 < columns; c += 1 + static_cast<int>(rng() % 4)) {
      // upper[c + 1] - lower[c] = r cos a, lower[c + 1] - upper[c] = r sin a
      // for a near an odd multiple of pi/32.
      const double a = (2.0 * static_cast<double>(rng() % 32) + 1.0) * 3.14159265358979323846 / 32 +
                       (static_cast<double>(rng() % 2001) - 1000.0) * 1e-8;
      // From 2^-1 down to 2^-40. The smallest ones vanish when 1.0 + r cos a is rounded to float,
      // which gives zero gradients again.
      const double r = std::ldexp(0.5, -static_cast<int>(rng() % 40));
      lower[static_cast<size_t>(c)] = 1.0f;
      upper[static_cast<size_t>(c)] = 1.0f;
      upper[static_cast<size_t>(c) + 1] = static_cast<float>(1.0 + r * std::cos(a));
      lower[static_cast<size_t>(c) + 1] = static_cast<float>(1.0 + r * std::sin(a));
    }
    std::vector<double> want_m(columns), got_m(columns);
    std::vector<int32_t> want_o(columns), got_o(columns);
    const int want_near =
        plain.point_row(lower.data(), upper.data(), base.data(), want_m.data(), want_o.data());
    // The plain kernel's return value must be nonzero exactly when one of the first 99 entries is
    // -1.
    const bool near = std::find(want_o.begin(), want_o.begin() + 99, -1) != want_o.begin() + 99;
    ASSERT_EQ(want_near != 0, near);
    for (int t = 0; t < ofeat_grad16_target_count(); ++t) {
      const int got_near = ofeat_grad16_kernels_target(t).point_row(
          lower.data(), upper.data(), base.data(), got_m.data(), got_o.data());
      // The check is one-sided: a target may report nonzero without any -1 entry, but may not miss
      // one.
      if (near) ASSERT_NE(got_near, 0) << ofeat_grad16_target_name(t);
      for (int c = 0; c < 99; ++c) {
        ASSERT_EQ(std::bit_cast<uint64_t>(got_m[static_cast<size_t>(c)]),
                  std::bit_cast<uint64_t>(want_m[static_cast<size_t>(c)]))
            << ofeat_grad16_target_name(t) << ", strength at column " << c;
        ASSERT_EQ(got_o[static_cast<size_t>(c)], want_o[static_cast<size_t>(c)])
            << ofeat_grad16_target_name(t) << ", entry at column " << c;
      }
    }
  }
}

TEST(Grad16Targets, EveryTargetExtractsAsPlain) {
  std::mt19937 rng(216);
  // One buffer serves every trial and target without being cleared, so a result that depended on
  // its old contents could show up as a difference.
  std::vector<uint8_t> work(ofeat_grad16_work_size);
  for (int trial = 0; trial < 24; ++trial) {
    const int w = 5 + static_cast<int>(rng() % 262), h = 5 + static_cast<int>(rng() % 262);
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    testutil::Picture p(static_cast<int>(rng() % 9), w, h);
    // A ring and a bar: contours in every direction, some near the boundaries.
    const int cx = w / 2, cy = h / 2, outer = (w < h ? w : h) * 2 / 5, inner = outer * 2 / 3;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        // Squared distances avoid a root. For 100 x 60, outer is 60 * 2 / 5 = 24 and inner 16; the
        // bar covers rows 26 to 34. Below a height of 12 the bar is empty.
        const int r2 = (i - cx) * (i - cx) + (j - cy) * (j - cy);
        if ((r2 <= outer * outer && r2 >= inner * inner) || (j > cy - h / 12 && j < cy + h / 12))
          p.set(i, j);
      }
    std::vector<float> plain(kOut), out(kOut);
    {
      // The inner block ends this choice before the loop starts forcing the targets one after
      // another.
      Forced forced(-1);
      ASSERT_EQ(ofeat_grad16(p.bytes.data(), p.bpr, p.h, p.x, p.w, plain.data(), work.data()), 0);
    }
    for (int t = 0; t < ofeat_grad16_target_count(); ++t) {
      Forced forced(t);
      ASSERT_EQ(ofeat_grad16(p.bytes.data(), p.bpr, p.h, p.x, p.w, out.data(), work.data()), 0);
      expect_same_bits(out, plain, ofeat_grad16_target_name(t));
    }
  }
}

}  // namespace
