// The preselection routines of every compiled SIMD target against the plain
// ones on random inputs: projection (raw values of both signs, every length
// remainder), batches of coarse distances (the unrolled lengths and others,
// saturation), signature admission (excluded states, every vector tail), the
// cut-off, the first smallest distance and the first distance below a value
// (ties, thresholds at the edges), the ranking of the best few.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <hwy/highway.h>

#include "common/simd_targets.h"
#include "feat/grad16_simd.h"
#include "rec/distance.h"
#include "rec/distance_routines.h"
#include "rec/float_simd.h"

namespace {

int16_t random16(std::mt19937 &rng) { return static_cast<int16_t>(rng() & 0xFFFFu); }

TEST(PreselectRoutines, ProjectionMatchesPlainOnEveryTarget) {
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    const int32_t R = 2 + static_cast<int32_t>(rng() % 230);
    const int32_t P = 1 + static_cast<int32_t>(rng() % (R - 1));
    // Half the rounds with non-negative raw values only (the common case).
    const bool signs = round % 2 == 0;
    std::vector<int16_t> matrix(static_cast<size_t>(P) * R), in(static_cast<size_t>(R));
    for (int16_t &v : matrix) v = random16(rng);
    for (int16_t &v : in) v = signs ? random16(rng) : static_cast<int16_t>(rng() % 32768);
    std::vector<int16_t> plain(static_cast<size_t>(P));
    orec_project_plain(plain.data(), P, matrix.data(), in.data(), R);
    for (int t = 0; t < orec_simd_target_count(); ++t) {
      std::vector<int16_t> fast(static_cast<size_t>(P), 77);
      orec_routines_target(t).project(fast.data(), P, matrix.data(), in.data(), R);
      ASSERT_EQ(fast, plain) << orec_simd_target_name(t) << " P " << P << " R " << R;
    }
  }
}

TEST(PreselectRoutines, CoarseBatchMatchesPlainOnEveryTarget) {
  std::mt19937 rng(4);
  for (int32_t P : {8, 23, 24, 48, 64, 96, 128, 160, 200}) {
    for (int round = 0; round < 10; ++round) {
      const int classes = 40;
      // Small values give distances below the clamp, middle ones sums between
      // the clamp and the 16-bit range, wide ones saturate.
      const int spreads[] = {300, 1500, 65536};
      const int spread = spreads[round % 3];
      auto value = [&] { return static_cast<int16_t>(static_cast<int>(rng() % spread) - spread / 2); };
      std::vector<int16_t> features(static_cast<size_t>(P)), refs_data(static_cast<size_t>(P) * classes);
      for (int16_t &v : features) v = value();
      for (int16_t &v : refs_data) v = value();
      std::vector<const int16_t *> refs;
      for (int c = 0; c < classes; ++c) refs.push_back(refs_data.data() + static_cast<size_t>(c) * P);
      std::vector<orec_candidate> plain;
      // Batches of eight and every remainder.
      const int count = 1 + round * 3;
      for (int k = 0; k < count; ++k) plain.push_back({0, static_cast<int16_t>(rng() % classes)});
      std::vector<orec_candidate> entries = plain;
      orec_coarse_plain(features.data(), refs.data(), plain.data(), static_cast<int32_t>(plain.size()), P);
      for (int t = 0; t < orec_simd_target_count(); ++t) {
        std::vector<orec_candidate> fast = entries;
        orec_routines_target(t).coarse(features.data(), refs.data(), fast.data(),
                                       static_cast<int32_t>(fast.size()), P);
        for (size_t k = 0; k < fast.size(); ++k) {
          ASSERT_EQ(fast[k].distance, plain[k].distance) << orec_simd_target_name(t) << " P " << P;
          ASSERT_EQ(fast[k].class_index, plain[k].class_index);
        }
      }
    }
  }
}

TEST(PreselectRoutines, AdmissionMatchesPlainOnEveryTarget) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 100);
    const int32_t first = round % 3 == 0 ? static_cast<int32_t>(rng() % n) : 0;
    std::vector<uint32_t> masks(static_cast<size_t>(n));
    std::vector<uint8_t> state(static_cast<size_t>(n));
    for (uint32_t &m : masks) m = rng() % 4 == 0 ? 0 : (1u << (rng() % 32));
    for (uint8_t &s : state) {
      const unsigned k = rng() % 5;
      s = k == 0 ? orec_state_excluded : (k == 1 ? orec_state_selected : orec_state_idle);
    }
    const uint32_t signature = static_cast<uint32_t>(rng());
    std::vector<uint8_t> plain_state = state;
    std::vector<orec_candidate> plain(static_cast<size_t>(n), {9, -1});
    const int32_t plain_count =
        orec_admit_plain(signature, masks.data(), plain_state.data(), first, n, plain.data());
    for (int t = 0; t < orec_simd_target_count(); ++t) {
      std::vector<uint8_t> fast_state = state;
      std::vector<orec_candidate> fast(static_cast<size_t>(n), {9, -1});
      const int32_t count =
          orec_routines_target(t).admit(signature, masks.data(), fast_state.data(), first, n, fast.data());
      ASSERT_EQ(count, plain_count) << orec_simd_target_name(t);
      ASSERT_EQ(fast_state, plain_state) << orec_simd_target_name(t);
      for (int32_t k = 0; k < count; ++k) {
        ASSERT_EQ(fast[static_cast<size_t>(k)].class_index, plain[static_cast<size_t>(k)].class_index);
        ASSERT_EQ(fast[static_cast<size_t>(k)].distance, 0);
      }
    }
  }
}

// The relaxed pass on masks of zero to eight conflicting groups, every
// state, every vector tail, and lists with room for all, for few and for
// none of the classes it would take.
TEST(PreselectRoutines, RelaxedAdmissionMatchesPlainOnEveryTarget) {
  std::mt19937 rng(9);
  for (int round = 0; round < 400; ++round) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 100);
    std::vector<uint32_t> masks(static_cast<size_t>(n));
    std::vector<uint8_t> state(static_cast<size_t>(n));
    const uint32_t signature = static_cast<uint32_t>(rng());
    for (uint32_t &m : masks) {
      m = 0;
      for (unsigned g = rng() % 4; g > 0; --g) m |= signature & (0xFu << (4 * (rng() % 8)));
      m |= static_cast<uint32_t>(rng()) & ~signature;  // bits outside the signature never conflict
    }
    for (uint8_t &s : state) {
      const unsigned k = rng() % 5;
      s = k == 0 ? orec_state_excluded : (k == 1 ? orec_state_selected : orec_state_idle);
    }
    const int32_t room = round % 4 == 0 ? static_cast<int32_t>(rng() % 6) : n;
    std::vector<uint8_t> plain_state = state;
    std::vector<orec_candidate> plain(static_cast<size_t>(n), {9, -1});
    const int32_t plain_count =
        orec_relaxed_admit_plain(signature, masks.data(), plain_state.data(), n, plain.data(), room);
    for (int t = 0; t < orec_simd_target_count(); ++t) {
      std::vector<uint8_t> fast_state = state;
      std::vector<orec_candidate> fast(static_cast<size_t>(room), {9, -1});
      const int32_t count = orec_routines_target(t).relaxed_admit(signature, masks.data(), fast_state.data(),
                                                                  n, fast.data(), room);
      ASSERT_EQ(count, plain_count) << orec_simd_target_name(t) << " room " << room;
      ASSERT_EQ(fast_state, plain_state) << orec_simd_target_name(t);
      for (int32_t k = 0; k < count; ++k) {
        ASSERT_EQ(fast[static_cast<size_t>(k)].class_index, plain[static_cast<size_t>(k)].class_index);
        ASSERT_EQ(fast[static_cast<size_t>(k)].distance, 0);
      }
    }
  }
}

TEST(PreselectRoutines, CutOffAndFirstMinimumAndFirstBelowMatchPlainOnEveryTarget) {
  std::mt19937 rng(6);
  for (int round = 0; round < 300; ++round) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 90);
    // Few distinct distances, so that ties and thresholds on a value occur.
    const uint32_t spread = round % 2 == 0 ? 8 : 32768;
    std::vector<orec_candidate> entries;
    for (int32_t k = 0; k < n; ++k)
      entries.push_back({static_cast<uint16_t>(rng() % spread), static_cast<int16_t>(rng() % 30000)});
    const int32_t thresholds[] = {-5, 0, 1, static_cast<int32_t>(rng() % spread), 32768, 65535, 65536, 1 << 30};
    for (int t = 0; t < orec_simd_target_count(); ++t) {
      const orec_routines &r = orec_routines_target(t);
      ASSERT_EQ(r.first_minimum(entries.data(), n), orec_first_minimum_plain(entries.data(), n))
          << orec_simd_target_name(t);
      for (int32_t threshold : thresholds) {
        ASSERT_EQ(r.first_below(entries.data(), n, threshold),
                  orec_first_below_plain(entries.data(), n, threshold))
            << orec_simd_target_name(t) << " threshold " << threshold;
        std::vector<orec_candidate> plain = entries, fast = entries;
        const int32_t kept = orec_cut_off_plain(plain.data(), n, threshold);
        ASSERT_EQ(r.cut_off(fast.data(), n, threshold), kept) << orec_simd_target_name(t);
        for (int32_t k = 0; k < kept; ++k) {
          ASSERT_EQ(fast[static_cast<size_t>(k)].distance, plain[static_cast<size_t>(k)].distance);
          ASSERT_EQ(fast[static_cast<size_t>(k)].class_index, plain[static_cast<size_t>(k)].class_index);
        }
      }
    }
  }
}

// The ranking of the best few: the plain routine by its definition (each of
// the k smallest distances once, the positions in rank order), and every
// target against it, on lists with many ties, few ties, and a distance of
// 65535 among the smallest.
TEST(PreselectRoutines, RankOfTheBestFewMatchesPlainOnEveryTarget) {
  std::mt19937 rng(8);
  for (int round = 0; round < 600; ++round) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % orec_rank_max_entries);
    const int32_t k = 1 + static_cast<int32_t>(rng() % std::min(n, orec_rank_max_best));
    const uint32_t spread = round % 3 == 0 ? 16 : 65536;
    std::vector<orec_candidate> entries;
    for (int32_t i = 0; i < n; ++i)
      entries.push_back({static_cast<uint16_t>(rng() % spread), static_cast<int16_t>(i)});
    if (round % 7 == 0) entries[rng() % n].distance = 0xFFFF;
    std::vector<orec_candidate> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const orec_candidate &a, const orec_candidate &b) { return a.distance < b.distance; });
    bool distinct = true;
    for (int32_t t = 0; t < k; ++t) {
      const uint16_t d = sorted[static_cast<size_t>(t)].distance;
      distinct = distinct && d != 0xFFFF &&
                 std::count_if(entries.begin(), entries.end(), [&](const orec_candidate &e) { return e.distance == d; }) == 1;
    }
    std::vector<int32_t> plain_order(static_cast<size_t>(k));
    std::vector<uint8_t> plain_selected(static_cast<size_t>(n));
    ASSERT_EQ(orec_rank_distinct_plain(entries.data(), n, k, plain_order.data(), plain_selected.data()), distinct);
    if (distinct)
      for (int32_t t = 0; t < k; ++t) {
        ASSERT_EQ(plain_order[static_cast<size_t>(t)], sorted[static_cast<size_t>(t)].class_index);
        ASSERT_EQ(plain_selected[static_cast<size_t>(sorted[static_cast<size_t>(t)].class_index)], 1);
      }
    for (int t = 0; t < orec_simd_target_count(); ++t) {
      std::vector<int32_t> order(static_cast<size_t>(k), -1);
      std::vector<uint8_t> selected(static_cast<size_t>(n), 9);
      ASSERT_EQ(orec_routines_target(t).rank_distinct(entries.data(), n, k, order.data(), selected.data()), distinct)
          << orec_simd_target_name(t) << " n " << n << " k " << k;
      if (!distinct) continue;
      ASSERT_EQ(order, plain_order) << orec_simd_target_name(t);
      ASSERT_EQ(selected, plain_selected) << orec_simd_target_name(t);
    }
  }
}

// The processor identification holds the baseline the code was compiled
// for and the fallbacks, and the target list is made of what it found.
TEST(PreselectRoutines, ProcessorTargetsHoldTheBaselineAndTheListedTargets) {
  const int64_t found = tw::simd_processor_targets();
  EXPECT_NE(found & HWY_STATIC_TARGET, 0);
  EXPECT_EQ(found & (HWY_EMU128 | HWY_SCALAR), HWY_EMU128 | HWY_SCALAR);
  EXPECT_EQ(tw::simd_usable_targets() & ~HWY_TARGETS, 0);
  EXPECT_GE(orec_simd_target_count(), 1);
}

// One forced choice switches every routine family to the same target (or to
// their plain routines) until it is lifted, whatever the processor check does.
TEST(PreselectRoutines, ForcedChoiceSwitchesEveryFamilyUntilLifted) {
  const int count = orec_simd_target_count();
  ASSERT_EQ(orec_float_target_count(), count);
  ASSERT_EQ(ofeat_grad16_target_count(), count);
  for (int t = -1; t <= count; ++t) {
    SCOPED_TRACE(t);
    EXPECT_STREQ(orec_float_target_name(t), orec_simd_target_name(t));
    EXPECT_STREQ(ofeat_grad16_target_name(t), orec_simd_target_name(t));
    tw::simd_force(t);
    orec_processor_check();
    EXPECT_EQ(&orec_routines_current(), &orec_routines_target(t));
    EXPECT_EQ(&orec_float_kernels_current(), &orec_float_kernels_target(t));
    EXPECT_EQ(&ofeat_grad16_best_kernels(), &ofeat_grad16_kernels_target(t));
  }
  EXPECT_EQ(&orec_routines_current(), &orec_routines_plain());
  EXPECT_EQ(&ofeat_grad16_best_kernels(), &ofeat_grad16_plain_kernels());
  tw::simd_force(tw::simd_best);
  orec_processor_check();
  orec_cityblock_fn cityblock = &orec_cityblock_plain;
  orec_weighted_fn weighted = &orec_weighted_plain;
  orec_simd_best(&cityblock, &weighted);
  EXPECT_EQ(orec_routines_current().cityblock, cityblock);
  EXPECT_EQ(&orec_float_kernels_current(), &orec_float_kernels_target(0));
  EXPECT_EQ(&ofeat_grad16_best_kernels(), &ofeat_grad16_kernels_target(0));
}

}  // namespace
