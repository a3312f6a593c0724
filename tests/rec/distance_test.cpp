// Distance routines: fixed values of the plain routines, every SIMD target
// against the plain routine bit for bit, and the routine selection.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "common/simd_choice.h"
#include "rec/distance.h"

namespace {

using Vec = std::vector<int16_t>;

TEST(CityBlock, FixedValues) {
  struct Case {
    const char *what;
    Vec a, b;
    int32_t expected;
  };
  const Vec forty_zero(40, 0);
  const Vec forty_thousand(40, 1000);
  const std::vector<Case> cases = {
      {"empty", {}, {}, 0},
      {"identical", {5, -7, 32767, -32768}, {5, -7, 32767, -32768}, 0},
      {"small", {1, -2, 3}, {4, 5, -6}, 3 + 7 + 9},
      {"forty differing by 1000", forty_zero, forty_thousand, 32767},
      {"just below the limit", {32767, 0}, {0, 1}, 32767},
      {"one above the limit", {32767, 1}, {0, 0}, 32767},
      {"below the limit", {32000, 766}, {0, 0}, 32766},
      // 65535 does not fit in a signed 16-bit difference.
      {"widest difference", {-32768}, {32767}, 32767},
  };
  for (const Case &c : cases) {
    const auto n = static_cast<int32_t>(c.a.size());
    EXPECT_EQ(orec_cityblock_plain(c.a.data(), c.b.data(), n), c.expected) << c.what;
    for (int t = 0; t < orec_simd_target_count(); ++t)
      EXPECT_EQ(orec_cityblock_target(t, c.a.data(), c.b.data(), n), c.expected)
          << c.what << " on " << orec_simd_target_name(t);
  }
}

TEST(ProjectionDistance, FixedValues) {
  int32_t work[4] = {};
  // No axes: S / 1024.
  const Vec a = {2048, 100, -3, 0}, b = {0, -100, 5, 0};
  const int32_t S = 2048 * 2048 + 200 * 200 + 8 * 8;
  EXPECT_EQ(orec_projection_distance(a.data(), b.data(), nullptr, 0, 4, work), S / 1024);
  EXPECT_EQ(work[0], 2048);
  EXPECT_EQ(work[1], 200);
  EXPECT_EQ(work[2], -8);
  EXPECT_EQ(work[3], 0);

  // An axis orthogonal to the difference changes nothing.
  const Vec orthogonal = {0, 0, 0, 30000};
  EXPECT_EQ(orec_projection_distance(a.data(), b.data(), orthogonal.data(), 1, 4, work), S / 1024);

  // d = (2048, 0), axis (1024, 0): v = 2^21, q = 2048, A = 2^22;
  // 4096 - 4194304 / 1600 = 4096 - 2621.
  const Vec a2 = {2048, 0}, zero2 = {0, 0}, axis2 = {1024, 0};
  EXPECT_EQ(orec_projection_distance(a2.data(), zero2.data(), axis2.data(), 1, 2, work), 1475);

  // The result is not clamped: S / 1024 = 0, v = 65534, q = 63,
  // A / 1600 = 3969 / 1600 = 2.
  const Vec ones = {1, 1}, big = {32767, 32767};
  EXPECT_EQ(orec_projection_distance(ones.data(), zero2.data(), big.data(), 1, 2, work), -2);

  // Quotients truncate toward zero: v = -40000 gives q = -39 (A / 1600 = 0),
  // where rounding down would give q = -40 and A / 1600 = 1.
  const Vec neg_axis = {-20000, 0}, d2 = {2, 0};
  EXPECT_EQ(orec_projection_distance(d2.data(), zero2.data(), neg_axis.data(), 1, 2, work), 0);
}

TEST(WeightedDistance, FixedValues) {
  int32_t work[2] = {};
  const Vec a = {2048, 0}, zero = {0, 0}, axis = {1024, 0};
  const Vec w1024 = {1024}, w512 = {512}, wneg = {-1024};
  // S' = 4096; q = 2048, (q*q) >> 10 = 4096; A = 4096 * w.
  EXPECT_EQ(orec_weighted_plain(a.data(), zero.data(), axis.data(), w1024.data(), 0, 2, work), 4096);
  EXPECT_EQ(orec_weighted_plain(a.data(), zero.data(), axis.data(), w1024.data(), 1, 2, work), 0);
  EXPECT_EQ(orec_weighted_plain(a.data(), zero.data(), axis.data(), w512.data(), 1, 2, work), 2048);
  EXPECT_EQ(orec_weighted_plain(a.data(), zero.data(), axis.data(), wneg.data(), 1, 2, work), 8192);

  // S = 65535^2 wraps to -131071 in 32 bits; the arithmetic shift rounds it
  // down to -128 (a division would give -127).
  const Vec lo = {-32768}, hi = {32767};
  EXPECT_EQ(orec_weighted_plain(hi.data(), lo.data(), nullptr, nullptr, 0, 1, work), -128);
  EXPECT_EQ(work[0], 65535);
}

// ---- Every target against the plain routine --------------------------------

struct Inputs {
  Vec a, b, axes, weights;
  int32_t B = 0, P = 0;
};

// Vectors from one of several value mixes: anything, only extremes, small
// values around a common centre (realistic features), and mixes of those.
int16_t draw(std::mt19937 &rng, int mix) {
  static constexpr int16_t extremes[] = {-32768, 32767, -32767, 0, -1, 1, 16384, -16384};
  std::uniform_int_distribution<int> any(-32768, 32767);
  switch (mix) {
    case 0: return static_cast<int16_t>(any(rng));
    case 1: return extremes[rng() % 8];
    case 2: return static_cast<int16_t>(std::uniform_int_distribution<int>(-300, 300)(rng));
    default: return (rng() % 4 == 0) ? extremes[rng() % 8] : static_cast<int16_t>(any(rng) / 64);
  }
}

Inputs random_inputs(std::mt19937 &rng, int32_t P) {
  Inputs in;
  in.P = P;
  in.B = static_cast<int32_t>(rng() % 11);
  const int mix_ab = static_cast<int>(rng() % 4), mix_axes = static_cast<int>(rng() % 4);
  for (int32_t i = 0; i < P; ++i) {
    in.a.push_back(draw(rng, mix_ab));
    in.b.push_back(draw(rng, mix_ab));
  }
  for (int32_t i = 0; i < in.B * P; ++i) in.axes.push_back(draw(rng, mix_axes));
  for (int32_t k = 0; k < in.B; ++k) in.weights.push_back(draw(rng, static_cast<int>(rng() % 4)));
  return in;
}

TEST(SimdTargets, MatchPlainBitForBit) {
  ASSERT_GE(orec_simd_target_count(), 0);
  std::mt19937 rng(20240611u);
  // Every length to 130, and 160, which has an unrolled copy of its own.
  std::vector<int32_t> lengths;
  for (int32_t P = 0; P <= 130; ++P) lengths.push_back(P);
  lengths.push_back(160);
  for (int round = 0; round < 40; ++round) {
    for (int32_t P : lengths) {
      const Inputs in = random_inputs(rng, P);
      std::vector<int32_t> plain_work(P + 1, 0x5A5A5A5A);
      const int32_t plain_cb = orec_cityblock_plain(in.a.data(), in.b.data(), P);
      const int32_t plain_wp = orec_weighted_plain(in.a.data(), in.b.data(), in.axes.data(),
                                                   in.weights.data(), in.B, P, plain_work.data());
      for (int t = 0; t < orec_simd_target_count(); ++t) {
        std::vector<int32_t> work(P + 1, 0x5A5A5A5A);
        ASSERT_EQ(orec_cityblock_target(t, in.a.data(), in.b.data(), P), plain_cb)
            << orec_simd_target_name(t) << " P " << P << " round " << round;
        ASSERT_EQ(orec_weighted_target(t, in.a.data(), in.b.data(), in.axes.data(),
                                       in.weights.data(), in.B, P, work.data()),
                  plain_wp)
            << orec_simd_target_name(t) << " P " << P << " B " << in.B << " round " << round;
        // The differences are written, and nothing past them.
        ASSERT_EQ(work, plain_work) << orec_simd_target_name(t) << " P " << P;
      }
    }
  }
}

// Whole vectors of the most extreme values, where every sum wraps.
TEST(SimdTargets, MatchPlainOnExtremeVectors) {
  for (int32_t P : {1, 7, 8, 15, 16, 23, 24, 31, 32, 33, 48, 63, 64, 65, 96, 127, 128, 130, 160}) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      Inputs in;
      in.P = P;
      in.B = 8;
      for (int32_t i = 0; i < P; ++i) {
        const bool flip = (pattern & 1) != 0 && (i % 2 == 1);
        in.a.push_back(flip ? -32768 : 32767);
        in.b.push_back(flip ? 32767 : -32768);
      }
      for (int32_t i = 0; i < in.B * P; ++i)
        in.axes.push_back((pattern & 2) != 0 ? int16_t{-32768} : int16_t{32767});
      in.weights.assign(in.B, (pattern & 2) != 0 ? int16_t{-32768} : int16_t{32767});
      std::vector<int32_t> plain_work(P), work(P);
      const int32_t plain_wp = orec_weighted_plain(in.a.data(), in.b.data(), in.axes.data(),
                                                   in.weights.data(), in.B, P, plain_work.data());
      const int32_t plain_cb = orec_cityblock_plain(in.a.data(), in.b.data(), P);
      for (int t = 0; t < orec_simd_target_count(); ++t) {
        EXPECT_EQ(orec_weighted_target(t, in.a.data(), in.b.data(), in.axes.data(),
                                       in.weights.data(), in.B, P, work.data()),
                  plain_wp)
            << orec_simd_target_name(t) << " P " << P << " pattern " << pattern;
        EXPECT_EQ(work, plain_work);
        EXPECT_EQ(orec_cityblock_target(t, in.a.data(), in.b.data(), P), plain_cb);
      }
    }
  }
}

// Totals just below, at and above the limit, gathered in one component or
// spread over all of them, and single components of 65535 that fill a
// 16-bit lane: the fast routines keep partial sums in saturating 16-bit
// lanes, so these are the totals where a fault there would show.
TEST(SimdTargets, CityBlockAroundTheLimit) {
  for (int32_t P : {1, 8, 9, 16, 23, 24, 40, 47, 48, 63, 64, 65, 130}) {
    for (int32_t total : {32766, 32767, 32768, 65535, 65536, 131071}) {
      for (int spread = 0; spread < 3; ++spread) {
        Vec a(P, 0), b(P, 0);
        // 0: as few components as possible; 1: evenly over all; 2: the
        // remainder in the last component.
        int32_t left = total;
        for (int32_t i = 0; i < P && left > 0; ++i) {
          int32_t d = spread == 1 ? (total + P - 1) / P : 65535;
          if (spread == 2 && i + 1 < P) d = total / P;
          if (d > left) d = left;
          if (d > 65535) d = 65535;
          a[i] = static_cast<int16_t>(d - 32768);
          b[i] = -32768;
          if (i % 2 == 1) std::swap(a[i], b[i]);
          left -= d;
        }
        const int32_t plain = orec_cityblock_plain(a.data(), b.data(), P);
        for (int t = 0; t < orec_simd_target_count(); ++t)
          ASSERT_EQ(orec_cityblock_target(t, a.data(), b.data(), P), plain)
              << orec_simd_target_name(t) << " P " << P << " total " << total << " spread "
              << spread;
      }
    }
  }
}

// Past 65536 components of 65535 the 32-bit sum wraps; the fast routines
// follow it rather than saturate. 65536 terms of 65535 make 2^32 - 65536,
// two more of 65535 and 6 wrap the sum to 5.
TEST(SimdTargets, CityBlockWrapsLikePlainOnLongVectors) {
  const int32_t n = 65536 + 2;
  Vec a(n, 32767), b(n, -32768);
  a[n - 1] = 6;
  b[n - 1] = 0;
  ASSERT_EQ(orec_cityblock_plain(a.data(), b.data(), n), 5);
  for (int t = 0; t < orec_simd_target_count(); ++t)
    EXPECT_EQ(orec_cityblock_target(t, a.data(), b.data(), n), 5) << orec_simd_target_name(t);
}

// ---- Selection ---------------------------------------------------------------

TEST(RoutineSelection, ProcessorCheckInstallsTheBestTargetUnlessPlainIsForced) {
  orec_processor_check();
  orec_cityblock_fn fast_cb = &orec_cityblock_plain;
  orec_weighted_fn fast_wp = &orec_weighted_plain;
  const bool have_simd = orec_simd_best(&fast_cb, &fast_wp);
  EXPECT_EQ(orec_cityblock_current(), fast_cb);
  EXPECT_EQ(orec_weighted_current(), fast_wp);
  if (have_simd) {
    EXPECT_NE(fast_cb, &orec_cityblock_plain);
    EXPECT_NE(fast_wp, &orec_weighted_plain);
  }

  tw::simd_force(tw::simd_plain);
  orec_processor_check();
  EXPECT_EQ(orec_cityblock_current(), &orec_cityblock_plain);
  EXPECT_EQ(orec_weighted_current(), &orec_weighted_plain);

  tw::simd_force(tw::simd_best);
  EXPECT_EQ(orec_cityblock_current(), fast_cb);
  EXPECT_EQ(orec_weighted_current(), fast_wp);
}

// The selected routines agree with the plain ones for P 24 as for P 23.
TEST(RoutineSelection, SelectedRoutinesMatchPlain) {
  orec_processor_check();
  std::mt19937 rng(7u);
  for (int32_t P : {23, 24}) {
    for (int round = 0; round < 50; ++round) {
      const Inputs in = random_inputs(rng, P);
      std::vector<int32_t> w1(P), w2(P);
      EXPECT_EQ(orec_cityblock_current()(in.a.data(), in.b.data(), P),
                orec_cityblock_plain(in.a.data(), in.b.data(), P));
      EXPECT_EQ(orec_weighted_current()(in.a.data(), in.b.data(), in.axes.data(),
                                        in.weights.data(), in.B, P, w1.data()),
                orec_weighted_plain(in.a.data(), in.b.data(), in.axes.data(), in.weights.data(),
                                    in.B, P, w2.data()));
      EXPECT_EQ(w1, w2);
    }
  }
}

// Concurrent checks (as from concurrent orec_new calls) while other threads
// read the selection: every reader sees the plain or the fast pair, never a
// mixture. Run under ThreadSanitizer this also shows the absence of races.
TEST(RoutineSelection, ConcurrentChecksAreSafe) {
  orec_cityblock_fn fast_cb = &orec_cityblock_plain;
  orec_weighted_fn fast_wp = &orec_weighted_plain;
  orec_simd_best(&fast_cb, &fast_wp);
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &bad, fast_cb, fast_wp] {
      for (int i = 0; i < 2000; ++i) {
        if (t % 2 == 0) {
          orec_processor_check();
        } else {
          const orec_cityblock_fn cb = orec_cityblock_current();
          const orec_weighted_fn wp = orec_weighted_current();
          if ((cb != fast_cb && cb != &orec_cityblock_plain) ||
              (wp != fast_wp && wp != &orec_weighted_plain))
            ++bad[t];
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0);
  EXPECT_EQ(orec_cityblock_current(), fast_cb);
}

}  // namespace
