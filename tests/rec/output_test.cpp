// The fine stage for the methods '!' and '"' (biases and clamping) and the
// output step: ranking, code lookup, score mapping and padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "common/heap_select.h"
#include "common/simd_choice.h"
#include "rec/distance_routines.h"
#include "rec/fine.h"
#include "rec/rec_fixture.h"

namespace {

using rectest::set_sample;
using Codes = std::vector<uint16_t>;

void set_candidates(orec_t *rec, const std::vector<std::pair<int, int>> &entries) {
  rec->candidate_count = static_cast<int32_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    rec->candidates[i].class_index = static_cast<int16_t>(entries[i].first);
    rec->candidates[i].distance = static_cast<uint16_t>(entries[i].second);
  }
}

TEST(ScoreMapping, BuiltInAndDictionaryParameters) {
  testutil::LeakCheck leaks;
  rectest::Setup builtin("score-builtin", rectest::small_model({0, 1}));
  dicwriter::Gen6Base m = rectest::small_model({0, 1});
  m.score = std::array<int32_t, 3>{-5, 60000, 5};  // 10000 below 2000, 0 above 12000
  rectest::Setup own("score-own", m);
  ASSERT_TRUE(builtin.ok() && own.ok());
  ASSERT_EQ(own.rec->score_code, 0x71);
  const std::pair<uint32_t, uint16_t> builtin_cases[] = {
      {0, 10000}, {999, 10000}, {1000, 10000}, {4500, 5000}, {8000, 0}, {8001, 0}, {65535, 0}};
  for (auto [d, score] : builtin_cases) EXPECT_EQ(orec_score_of(builtin.rec, d), score) << d;
  const std::pair<uint32_t, uint16_t> own_cases[] = {
      {1999, 10000}, {2000, 10000}, {7000, 5000}, {7001, 4999}, {12000, 0}, {12001, 0}};
  for (auto [d, score] : own_cases) EXPECT_EQ(orec_score_of(own.rec, d), score) << d;
}

TEST(Output, RanksMapsAndPads) {
  testutil::LeakCheck leaks;
  rectest::Setup s("output", rectest::small_model({0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(s.ok());
  const std::vector<std::pair<int, int>> five = {{3, 4500}, {1, 999}, {4, 8001}, {0, 1000}, {2, 8000}};
  struct Case {
    int32_t count;
    Codes codes, scores;  // all ten entries afterwards
  };
  const uint16_t U = 0xEEEE;  // untouched
  const Case cases[] = {
      {10, {'b', 'a', 'd', 'c', 'e', 0, 0, 0, U, U}, {10000, 10000, 5000, 0, 0, 0, 0, 0, U, U}},
      {2, {'b', 'a', 0, 0, 0, 0, 0, 0, U, U}, {10000, 10000, 0, 0, 0, 0, 0, 0, U, U}},
      {0, {0, 0, 0, 0, 0, 0, 0, 0, U, U}, {0, 0, 0, 0, 0, 0, 0, 0, U, U}},
      {-3, {0, 0, 0, 0, 0, 0, 0, 0, U, U}, {0, 0, 0, 0, 0, 0, 0, 0, U, U}},
  };
  for (const Case &c : cases) {
    set_candidates(s.rec, five);
    Codes codes(10, U), scores(10, U);
    orec_output(s.rec, codes.data(), scores.data(), c.count, 8);
    EXPECT_EQ(codes, c.codes) << c.count;
    EXPECT_EQ(scores, c.scores) << c.count;
  }

  // Equal distances come out in the heap's order of ties.
  set_candidates(s.rec, {{0, 5}, {1, 5}, {2, 5}});
  Codes codes(8), scores(8);
  orec_output(s.rec, codes.data(), scores.data(), 3, 8);
  EXPECT_EQ(codes, (Codes{'c', 'a', 'b', 0, 0, 0, 0, 0}));

  // The numeral ranking puts a distance of 0 after every other one.
  s.rec->feature_type = 3;
  set_candidates(s.rec, {{0, 0}, {1, 40000}, {2, 39000}});
  orec_output(s.rec, codes.data(), scores.data(), 3, 8);
  EXPECT_EQ(codes, (Codes{'c', 'b', 'a', 0, 0, 0, 0, 0}));
}

// Whatever way the output step ranks, its first entries are the heap
// selection's, ties and all: random lists of every length around the
// ranking's limits, with distances from a narrow range (ties) and a wide
// one (almost none), on the plain and on the fast routines.
TEST(Output, RanksAsTheHeapSelection) {
  testutil::LeakCheck leaks;
  const std::vector<int16_t> zeros(300, 0);
  rectest::Setup s("output-heap", rectest::small_model(zeros));
  ASSERT_TRUE(s.ok());
  std::mt19937 rng(11);
  for (bool plain : {true, false}) {
    tw::simd_force(plain ? tw::simd_plain : tw::simd_best);
    orec_processor_check();
    for (int round = 0; round < 400; ++round) {
      const int32_t N = 1 + static_cast<int32_t>(rng() % 300);
      const int32_t count = 1 + static_cast<int32_t>(rng() % 20);
      const uint32_t range = round % 3 == 0 ? 8 : (round % 3 == 1 ? 200 : 65536);
      std::vector<std::pair<int, int>> entries;
      for (int32_t i = 0; i < N; ++i) entries.emplace_back(static_cast<int>(rng() % 300), static_cast<int>(rng() % range));
      std::vector<orec_candidate> heap(static_cast<size_t>(N));
      for (int32_t i = 0; i < N; ++i)
        heap[static_cast<size_t>(i)] = {static_cast<uint16_t>(entries[static_cast<size_t>(i)].second),
                                        static_cast<int16_t>(entries[static_cast<size_t>(i)].first)};
      const int32_t k = count < N ? count : N;
      tw::heap_select(heap.data(), N, k, [](const orec_candidate &a, const orec_candidate &b) {
        return a.distance < b.distance;
      });
      set_candidates(s.rec, entries);
      Codes codes(32), scores(32);
      orec_output(s.rec, codes.data(), scores.data(), count, 8);
      for (int32_t t = 0; t < k; ++t) {
        ASSERT_EQ(s.rec->candidates[static_cast<size_t>(t)].class_index, heap[static_cast<size_t>(t)].class_index)
            << "N " << N << " count " << count << " range " << range << " at " << t;
        ASSERT_EQ(s.rec->candidates[static_cast<size_t>(t)].distance, heap[static_cast<size_t>(t)].distance);
      }
      // Every entry is still in the list once.
      std::vector<std::pair<int, int>> after;
      for (int32_t i = 0; i < N; ++i)
        after.emplace_back(s.rec->candidates[static_cast<size_t>(i)].class_index,
                           s.rec->candidates[static_cast<size_t>(i)].distance);
      std::sort(after.begin(), after.end());
      std::sort(entries.begin(), entries.end());
      ASSERT_EQ(after, entries);
    }
  }
  tw::simd_force(tw::simd_best);
}

TEST(Output, UserSlotsAnswerWithUserCodes) {
  testutil::LeakCheck leaks;
  dicwriter::UserDict u;
  u.generation = 6;
  u.capacity = 2;
  u.count = 2;
  u.codes = {'U', 'V'};
  u.raw_dim = 64;
  u.proj_dim = 8;
  u.axis_count = 1;
  u.vectors.assign(2 * 16, 0);
  rectest::Setup s("output-user", rectest::small_model({0, 0}), &u);
  ASSERT_TRUE(s.ok());
  set_candidates(s.rec, {{3, 10}, {0, 20}, {2, 30}});
  Codes codes(8), scores(8);
  orec_output(s.rec, codes.data(), scores.data(), 3, 8);
  EXPECT_EQ(codes, (Codes{'V', 'a', 'U', 0, 0, 0, 0, 0}));
}

TEST(FineStage, BiasesAndClamping) {
  testutil::LeakCheck leaks;
  // Sample (0, ..., 0): class 2 lies 8000 away in one component, so its
  // projection distance is 8000^2 / 1024 = 62500, and class 3 2048 away
  // (4096).
  dicwriter::Gen6Base m = rectest::small_model({0, 0, 8000, 2048});
  m.biases = std::vector<int16_t>{600, -5, 1000, -96};
  rectest::Setup s("fine-bias", m);
  ASSERT_TRUE(s.ok());
  set_sample(s.rec, 0);
  set_candidates(s.rec, {{0, 1}, {1, 1}, {2, 1}, {3, 1}});
  orec_fine_stage(s.rec);
  const uint16_t expected[4] = {600, 0, 32767, 4000};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.rec->candidates[static_cast<size_t>(i)].distance, expected[i]);
  EXPECT_EQ(s.rec->candidates[2].class_index, 2);  // the class halves stay in place

  // The weighted method, zero axes: (S >> 10) plus the bias.
  dicwriter::Gen6Base w = rectest::small_model({2048, 0});
  w.fine_method = '"';
  w.templates.clear();
  for (int16_t ref : {2048, 0}) {
    w.templates.push_back(ref);
    for (int i = 1; i < 16; ++i) w.templates.push_back(0);
    w.templates.push_back(3);  // the axis weight
  }
  w.biases = std::vector<int16_t>{7, -1};
  rectest::Setup ws("fine-weighted", w);
  ASSERT_TRUE(ws.ok());
  set_sample(ws.rec, 0);
  set_candidates(ws.rec, {{0, 1}, {1, 1}});
  orec_fine_stage(ws.rec);
  EXPECT_EQ(ws.rec->candidates[0].distance, 4103);
  EXPECT_EQ(ws.rec->candidates[1].distance, 0);
}

}  // namespace
