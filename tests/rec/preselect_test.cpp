// Candidate preselection: projection, signature, coarse selections, the
// expansions with their additions and cut-off, the wide expansions, and the
// heap selection (plain and bounded) and its order of ties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "common/heap_select.h"
#include "rec/preselect.h"
#include "rec/rec_fixture.h"

namespace {

using rectest::candidate_classes;
using rectest::set_sample;
using Ints = std::vector<int>;

TEST(Projection, CopiesOrProjectsWithWrappingSum) {
  const int16_t raw[3] = {-1, 4097, 7};  // -1 is the raw value 65535
  int16_t out[3] = {};
  orec_project(out, 3, nullptr, raw, 3);  // P equal to R: a copy
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], 4097);

  // Row 0 takes 65535 as unsigned; row 1 truncates -4097 / 4096 toward zero.
  const int16_t matrix[6] = {1, 0, 0, 0, -1, 0};
  orec_project(out, 2, matrix, raw, 3);
  EXPECT_EQ(out[0], 15);
  EXPECT_EQ(out[1], -1);

  // 3 x 32767 x 65535 wraps in the 32-bit sum: 2147188739 / 4096 = 524216,
  // stored as the 16-bit value -72.
  const int16_t big_row[3] = {32767, 32767, 32767};
  const int16_t ones[3] = {-1, -1, -1};
  orec_project(out, 1, big_row, ones, 3);
  EXPECT_EQ(out[0], -72);

  const int16_t zeros[3] = {};
  out[0] = 99;
  orec_project(out, 1, big_row, zeros, 3);
  EXPECT_EQ(out[0], 0);
}

TEST(HeapSelect, OrderOfTies) {
  using E = std::pair<int, int>;  // key, id
  auto less = [](const E &a, const E &b) { return a.first < b.first; };
  struct Case {
    std::vector<E> in;
    int k;
    std::vector<int> ids;  // first k ids afterwards
  };
  const Case cases[] = {
      {{{5, 0}, {5, 1}, {5, 2}}, 3, {2, 0, 1}},
      {{{3, 0}, {1, 1}, {3, 2}, {1, 3}, {2, 4}}, 5, {3, 1, 4, 2, 0}},
      {{{7, 0}, {7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}}, 2, {5, 0}},
      {{{2, 0}, {1, 1}, {2, 2}, {1, 3}, {2, 4}, {1, 5}, {0, 6}}, 7, {6, 5, 3, 1, 0, 2, 4}},
  };
  for (const Case &c : cases) {
    std::vector<E> v = c.in;
    tw::heap_select(v.data(), static_cast<int32_t>(v.size()), c.k, less);
    std::vector<int> ids;
    for (int i = 0; i < c.k; ++i) ids.push_back(v[static_cast<size_t>(i)].second);
    EXPECT_EQ(ids, c.ids);
  }
}

// The bounded selection leaves the first k entries exactly as the plain one,
// ties included, for every bound: within it, at the k-th best key, below it
// (too few within) and with more keys within it than it follows paths for.
TEST(HeapSelect, BoundedMatchesPlain) {
  struct E {
    uint16_t key;
    int16_t id;
  };
  auto key = [](const E &e) { return uint32_t{e.key}; };
  auto less = [](const E &a, const E &b) { return a.key < b.key; };
  std::mt19937 rng(17);
  for (int round = 0; round < 400; ++round) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % (round % 4 == 0 ? 3000 : 300));
    const int32_t k = 1 + static_cast<int32_t>(rng() % 80);
    // Few distinct keys make ties; a wide spread makes few keys near the k-th.
    const uint32_t spread = round % 3 == 0 ? 6 : (round % 3 == 1 ? 200 : 32768);
    std::vector<E> in;
    for (int32_t i = 0; i < n; ++i) in.push_back({static_cast<uint16_t>(rng() % spread), static_cast<int16_t>(i)});
    std::vector<uint16_t> sorted;
    for (const E &e : in) sorted.push_back(e.key);
    std::sort(sorted.begin(), sorted.end());
    const uint32_t kth = sorted[static_cast<size_t>(std::min(k, n) - 1)];
    const uint32_t bounds[] = {kth, kth + static_cast<uint32_t>(rng() % 300), kth > 0 ? kth - 1 : 0,
                               0, 0xFFFFFFFFu};
    std::vector<E> plain = in;
    tw::heap_select(plain.data(), n, k, less);
    for (uint32_t bound : bounds) {
      std::vector<E> fast = in;
      tw::heap_select_bounded(fast.data(), n, k, key, bound);
      for (int32_t i = 0; i < std::min(k, n); ++i)
        ASSERT_EQ(fast[static_cast<size_t>(i)].id, plain[static_cast<size_t>(i)].id)
            << "n " << n << " k " << k << " bound " << bound << " position " << i;
    }
  }
}

// Six classes at coarse distances 1000, 1100, 5000, 1050, 1200, 1300 from
// the sample (0, ..., 0), whose signature is 0x44444444 (every component in
// the interval just above its threshold 0). Classes 0 and 1 pass the
// signature; 2 and 4 conflict in one group, 3 and 5 in two. Class 0's
// neighbour list names class 5 (twice).
dicwriter::Gen6Base expansion_a_model(int32_t t1, int32_t t2, int32_t slope, int32_t offset) {
  dicwriter::Gen6Base m = rectest::small_model({1000, 1100, 5000, 1050, 1200, 1300});
  m.coarse = dicwriter::Coarse{std::vector<int16_t>(8, 0),
                               {0, 0, 0x40, 0x440, 0x4000, 0x44}};
  dicwriter::Expansion e;
  e.method = 'A';
  e.params = {t1, t2, slope, offset, 0};
  e.width = 2;
  e.neighbours = {5, 5, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  m.expansion = e;
  return m;
}

TEST(SignatureSelection, IntervalBoundaries) {
  testutil::LeakCheck leaks;
  dicwriter::Gen6Base m = expansion_a_model(0, 0, 1000, 0);
  m.coarse->thresholds = {100, 100, 100, 100, 100, 100, -100, 30000};
  rectest::Setup s("sig-bounds", m);
  ASSERT_TRUE(s.ok());
  // Component k minus threshold k: -801, -800, -1, 0, 799, 800, -3000, big.
  const int16_t f[8] = {-701, -700, 99, 100, 899, 900, -3100, -30000};
  for (int k = 0; k < 8; ++k) s.rec->proj16()[k] = f[k];
  ASSERT_EQ(orec_select_signature(s.rec), 0);
  const uint32_t q[8] = {0, 1, 1, 2, 2, 3, 0, 0};
  uint32_t expected = 0;
  for (int k = 0; k < 8; ++k) expected |= 1u << (4 * k + q[k]);
  EXPECT_EQ(s.rec->signature, expected);
}

TEST(SignatureSelection, RejectsAndFallsBack) {
  testutil::LeakCheck leaks;
  rectest::Setup s("sig-select", expansion_a_model(0, 0, 1000, 0));
  ASSERT_TRUE(s.ok());
  set_sample(s.rec, 0);
  ASSERT_EQ(orec_select_signature(s.rec), 0);
  EXPECT_EQ(s.rec->signature, 0x44444444u);
  EXPECT_EQ(candidate_classes(s.rec), (Ints{0, 1}));
  const uint8_t states[6] = {1, 1, 0, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.rec->class_state[static_cast<size_t>(i)], states[i]);

  // Every class rejected: all classes the restriction admits compete.
  dicwriter::Gen6Base all = expansion_a_model(0, 0, 1000, 0);
  all.coarse->masks.assign(6, 0xFFFFFFFFu);
  rectest::Setup r("sig-fallback", all);
  ASSERT_TRUE(r.ok());
  set_sample(r.rec, 0);
  ASSERT_EQ(orec_select_signature(r.rec), 0);
  EXPECT_EQ(candidate_classes(r.rec), (Ints{0, 1, 2, 3, 4, 5}));
  r.rec->class_state[2] = orec_state_excluded;  // as a restriction would
  r.rec->restrict_count = 1;
  ASSERT_EQ(orec_select_signature(r.rec), 0);
  EXPECT_EQ(candidate_classes(r.rec), (Ints{0, 1, 3, 4, 5}));
  EXPECT_EQ(r.rec->class_state[2], orec_state_excluded);
  r.rec->restrict_count = 0;
}

TEST(ExpansionA, AdditionsAndCutOff) {
  testutil::LeakCheck leaks;
  struct Case {
    const char *name;
    int32_t t1, t2, slope, offset;
    Ints expected;
  };
  const Case cases[] = {
      // Far: neighbour 5, then the relaxed pass admits 2 and 4 (one
      // conflicting group) but not 3 (two); the cut-off at 1000 + 1200
      // drops class 2 at 5000.
      {"far", 500, 500, 1000, 1200, {0, 1, 5, 4}},
      // Above T1 only: the neighbour, no relaxed pass (class 4 at 1200
      // would pass the cut at 1301).
      {"middle", 500, 1000, 1000, 301, {0, 1, 5}},
      // best_distance equal to T1: nothing added; cut at 1100 keeps 1000 only.
      {"near", 1000, 0, 1100, 0, {0}},
      // 1000 x 4294968 wraps to 704 in 32 bits: the cut is 0 + 1050.
      {"wrapping", 1000, 1000, 4294968, 1050, {0}},
  };
  for (const Case &c : cases) {
    rectest::Setup s(std::string("exp-a-") + c.name,
                     expansion_a_model(c.t1, c.t2, c.slope, c.offset));
    ASSERT_TRUE(s.ok()) << c.name;
    set_sample(s.rec, 0);
    ASSERT_EQ(orec_select_signature(s.rec), 0);
    ASSERT_EQ(orec_expand_a(s.rec), 0) << c.name;
    EXPECT_EQ(candidate_classes(s.rec), c.expected) << c.name;
    EXPECT_EQ(s.rec->best_distance, 1000) << c.name;
    EXPECT_EQ(s.rec->best_class, 0) << c.name;
  }

  rectest::Setup s("exp-a-empty", expansion_a_model(1000, 1000, 0, 0));
  ASSERT_TRUE(s.ok());
  set_sample(s.rec, 0);
  ASSERT_EQ(orec_select_signature(s.rec), 0);
  EXPECT_EQ(orec_expand_a(s.rec), -1);  // a cut-off at 0 leaves nothing
}

TEST(ExpansionA, WithoutCoarseSectionSkipsRelaxedPass) {
  testutil::LeakCheck leaks;
  dicwriter::Gen6Base m = expansion_a_model(-1, -1, 1000, 30000);
  m.coarse.reset();
  rectest::Setup s("exp-a-nocoarse", m);
  ASSERT_TRUE(s.ok());
  set_sample(s.rec, 0);
  ASSERT_EQ(orec_select_idle(s.rec), 0);
  ASSERT_EQ(orec_expand_a(s.rec), 0);  // both additions run; the masks are absent
  EXPECT_EQ(candidate_classes(s.rec), (Ints{0, 1, 2, 3, 4, 5}));
}

// Class 1 is the nearest (1000), class 0 next (1100). Class 1's group is
// {4}, class 0's group {2, 3}.
dicwriter::Gen6Base expansion_b_model(int32_t t1, int32_t t2) {
  dicwriter::Gen6Base m = rectest::small_model({1100, 1000, 5000, 1050, 1200, 1300});
  m.coarse = dicwriter::Coarse{std::vector<int16_t>(8, 0), {0, 0, 0x40, 0x440, 0x4000, 0x44}};
  dicwriter::Expansion e;
  e.method = 'B';
  e.params = {t1, t2, 1000, 10000, 0};
  e.width = 2;
  e.group_sizes = {2, 1, 0, 0, 0, 0};
  e.group_starts = {1, 0, 0, 0, 0, 0};
  e.group_members = {4, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  m.expansion = e;
  return m;
}

TEST(ExpansionB, GroupAdditions) {
  testutil::LeakCheck leaks;
  struct Case {
    const char *name;
    int32_t t1, t2;
    Ints expected;
  };
  const Case cases[] = {
      {"far", 500, 500, {1, 0, 4, 2, 3}},  // sorted, then both groups
      {"middle", 500, 1000, {1, 0, 4}},    // the best class's group only
      {"near", 1000, 0, {0, 1}},           // nothing moves, nothing added
  };
  for (const Case &c : cases) {
    rectest::Setup s(std::string("exp-b-") + c.name, expansion_b_model(c.t1, c.t2));
    ASSERT_TRUE(s.ok()) << c.name;
    set_sample(s.rec, 0);
    ASSERT_EQ(orec_select_signature(s.rec), 0);
    ASSERT_EQ(orec_expand_b(s.rec), 0) << c.name;
    EXPECT_EQ(candidate_classes(s.rec), c.expected) << c.name;
  }
}

TEST(WideExpansions, AddWhateverTheDistanceAndKeepAll) {
  testutil::LeakCheck leaks;
  rectest::Setup a("wide-a", expansion_a_model(30000, 30000, 0, 0));
  ASSERT_TRUE(a.ok());
  set_sample(a.rec, 0);
  ASSERT_EQ(orec_select_signature(a.rec), 0);
  orec_expand_wide_a(a.rec, 8);
  EXPECT_EQ(candidate_classes(a.rec), (Ints{0, 1, 5, 2, 4}));

  rectest::Setup b("wide-b", expansion_b_model(30000, 30000));
  ASSERT_TRUE(b.ok());
  set_sample(b.rec, 0);
  ASSERT_EQ(orec_select_signature(b.rec), 0);
  orec_expand_wide_b(b.rec, 8);
  EXPECT_EQ(candidate_classes(b.rec), (Ints{1, 0, 4, 2, 3}));
}

TEST(WideExpansions, KeepTheBestL) {
  testutil::LeakCheck leaks;
  std::vector<int16_t> refs;
  for (int i = 0; i < 70; ++i) refs.push_back(static_cast<int16_t>(((i * 37) % 70) * 10));
  rectest::Setup s("wide-keep", rectest::small_model(refs));
  ASSERT_TRUE(s.ok());
  set_sample(s.rec, 0);

  ASSERT_EQ(orec_select_idle(s.rec), 0);
  orec_expand_wide_a(s.rec, 31);  // below 32: L = 64
  ASSERT_EQ(s.rec->candidate_count, 64);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(s.rec->candidates[static_cast<size_t>(i)].distance, i * 10) << i;

  ASSERT_EQ(orec_select_idle(s.rec), 0);
  orec_expand_wide_a(s.rec, 32);  // L = 64 again ...
  EXPECT_EQ(s.rec->candidate_count, 64);
  ASSERT_EQ(orec_select_idle(s.rec), 0);
  orec_expand_wide_a(s.rec, 36);  // ... and 72 here: all 70 stay
  EXPECT_EQ(s.rec->candidate_count, 70);
}

// The wide expansion 'B' on thousands of classes with many equal distances
// (the sizes where the selection sort skips blocks and keep_best works with
// a bound) against a direct model: admission, a selection sort of the first
// eight by swaps, their groups appended, a heap selection of the best 64.
TEST(WideExpansions, ManyClassesMatchTheDirectModel) {
  testutil::LeakCheck leaks;
  std::mt19937 rng(15);
  for (int round = 0; round < 4; ++round) {
    const int n = 2400, W = 5;
    const int spread = round % 2 == 0 ? 40 : 3000;  // few distinct distances, or many
    std::vector<int16_t> refs;
    for (int c = 0; c < n; ++c) refs.push_back(static_cast<int16_t>(static_cast<int>(rng() % spread) - spread / 2));
    dicwriter::Gen6Base m = rectest::small_model(refs);
    std::vector<uint32_t> masks;
    for (int c = 0; c < n; ++c) masks.push_back(rng() % 3 == 0 ? 0x4u : 0u);  // 0x4 rejects the sample
    m.coarse = dicwriter::Coarse{std::vector<int16_t>(8, 0), masks};
    dicwriter::Expansion e;
    e.method = 'B';
    e.params = {30000, 30000, 1000, 10000, 0};
    e.width = W;
    for (int c = 0; c < n; ++c) {
      e.group_sizes.push_back(static_cast<uint16_t>(rng() % (W + 1)));
      e.group_starts.push_back(static_cast<uint32_t>(c * W));
      for (int j = 0; j < W; ++j) e.group_members.push_back(static_cast<int16_t>(rng() % n));
    }
    m.expansion = e;
    rectest::Setup s("wide-many", m);
    ASSERT_TRUE(s.ok());
    set_sample(s.rec, 0);
    ASSERT_EQ(orec_select_signature(s.rec), 0);
    orec_expand_wide_b(s.rec, 20);

    using Entry = std::pair<int, int>;  // distance, class
    std::vector<Entry> list;
    std::vector<bool> listed(static_cast<size_t>(n), false);
    auto add = [&](int c) {
      if (listed[static_cast<size_t>(c)]) return;
      listed[static_cast<size_t>(c)] = true;
      list.emplace_back(std::abs(int{refs[static_cast<size_t>(c)]}), c);
    };
    for (int c = 0; c < n; ++c)
      if (masks[static_cast<size_t>(c)] == 0) add(c);
    const size_t admitted = list.size(), k = std::min<size_t>(8, admitted);
    for (size_t i = 0; i < k; ++i)
      for (size_t j = i + 1; j < admitted; ++j)
        if (list[j].first < list[i].first) std::swap(list[i], list[j]);
    for (size_t i = 0; i < k; ++i) {
      const int c = list[i].second;
      for (int j = 0; j < e.group_sizes[static_cast<size_t>(c)]; ++j)
        add(e.group_members[static_cast<size_t>(c * W + j)]);
    }
    tw::heap_select(list.data(), static_cast<int32_t>(list.size()), 64,
                    [](const Entry &a, const Entry &b) { return a.first < b.first; });
    ASSERT_GE(list.size(), size_t{1024});
    ASSERT_EQ(s.rec->candidate_count, 64);
    for (size_t i = 0; i < 64; ++i) {
      EXPECT_EQ(s.rec->candidates[i].class_index, list[i].second) << "round " << round << " at " << i;
      EXPECT_EQ(s.rec->candidates[i].distance, list[i].first) << "round " << round << " at " << i;
    }
  }
}

}  // namespace
