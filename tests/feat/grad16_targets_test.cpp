// The vector kernels of the sixteen-direction extractor on every SIMD target
// this processor runs: the mesh sub-sampling against the plain routine, and
// whole extractions of every target against the best one, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "common/bitmaps.h"
#include "feat/grad16.h"
#include "feat/grad16_simd.h"

namespace {

constexpr size_t kOut = 576;

// Restores the best kernels however a test ends.
struct Forced {
  explicit Forced(int index) { ofeat_grad16_force_target(index); }
  ~Forced() { ofeat_grad16_force_target(0); }
};

void expect_same_bits(const std::vector<float> &got, const std::vector<float> &want,
                      const char *target) {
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
    for (float &v : dirs)
      v = rng() % 5 == 0 ? 0.0f : std::ldexp(unit(rng), static_cast<int>(rng() % 80) - 60);
    std::vector<double> grid(ofeat_grad16_grid_size, 0.0);
    for (int k = 0; k < 16; ++k)
      for (int cy = 0; cy < cells; ++cy)
        for (int cx = 0; cx < cells; ++cx)
          grid[static_cast<size_t>(((cy + 2) * side + cx + 2) * 16 + k)] =
              dirs[static_cast<size_t>(k * cells * cells + cy * cells + cx)];
    std::vector<float> plain(kOut), fast(kOut);
    ofeat_weighted_subsample(dirs.data(), plain.data());
    for (int t = 0; t < ofeat_grad16_target_count(); ++t) {
      ofeat_grad16_kernels_target(t).subsample(grid.data(), fast.data());
      expect_same_bits(fast, plain, ofeat_grad16_target_name(t));
    }
  }
}

TEST(Grad16Targets, EveryTargetExtractsAsTheBest) {
  std::mt19937 rng(216);
  std::vector<uint8_t> work(ofeat_grad16_work_size);
  for (int trial = 0; trial < 24; ++trial) {
    const int w = 5 + static_cast<int>(rng() % 262), h = 5 + static_cast<int>(rng() % 262);
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    testutil::Picture p(static_cast<int>(rng() % 9), w, h);
    // A ring and a bar: contours in every direction, some near the boundaries.
    const int cx = w / 2, cy = h / 2, outer = (w < h ? w : h) * 2 / 5, inner = outer * 2 / 3;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const int r2 = (i - cx) * (i - cx) + (j - cy) * (j - cy);
        if ((r2 <= outer * outer && r2 >= inner * inner) || (j > cy - h / 12 && j < cy + h / 12))
          p.set(i, j);
      }
    std::vector<float> best(kOut), out(kOut);
    ASSERT_EQ(ofeat_grad16(p.bytes.data(), p.bpr, p.h, p.x, p.w, best.data(), work.data()), 0);
    for (int t = 1; t < ofeat_grad16_target_count(); ++t) {
      Forced forced(t);
      ASSERT_EQ(ofeat_grad16(p.bytes.data(), p.bpr, p.h, p.x, p.w, out.data(), work.data()), 0);
      expect_same_bits(out, best, ofeat_grad16_target_name(t));
    }
  }
}

}  // namespace
