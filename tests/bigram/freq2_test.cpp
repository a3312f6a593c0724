// Bigram re-ranking over writer-made generation-6 dictionaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/gen6_fixture.h"
#include "common/test_util.h"
#include "dic/base.h"
#include "rec/recognizer.h"
#include "tarnwick.h"

namespace {

// Class indices of the fixture (codes ascend, as the search needs).
enum : uint16_t { kA, kB, kC, kP, kN, kSib, kBig, kClasses };
const std::vector<uint16_t> kCodes = {0x41, 0x42, 0x43, 0x50, 0x60, 0x213C, 0x2300};
constexpr uint16_t kBetween = 0x44;  // between 'C' and 'P', not a class
constexpr uint16_t kAbsent = 0x3000; // above the last code

// Bigram lists: P followed by A 100 (a later repeat of A is never reached),
// B 300, 0x213C 50, 0x2300 60000; A, B and C followed by N; 0x213C by N
// and A.
dicwriter::Bigram fixture_bigram() {
  dicwriter::Bigram b;
  std::vector<std::vector<std::pair<uint16_t, uint16_t>>> lists(kClasses);
  lists[kP] = {{kA, 100}, {kB, 300}, {kA, 999}, {kSib, 50}, {kBig, 60000}};
  lists[kA] = {{kN, 10}};
  lists[kB] = {{kN, 20}};
  lists[kC] = {{kN, 5000}};
  lists[kSib] = {{kN, 7}, {kA, 40}};
  for (auto &l : lists) {
    b.offsets.push_back(static_cast<uint32_t>(b.pairs.size()));
    b.counts.push_back(static_cast<uint16_t>(l.size()));
    b.pairs.insert(b.pairs.end(), l.begin(), l.end());
  }
  return b;
}

struct BaseDeleter {
  void operator()(odic_base_t *b) const { EXPECT_EQ(odic_base_delete(b), 0); }
};
struct RecDeleter {
  void operator()(orec_t *r) const { EXPECT_EQ(orec_delete(r), 0); }
};

// A loaded dictionary and a recognizer over it.
struct Loaded {
  std::unique_ptr<odic_base_t, BaseDeleter> base;
  std::unique_ptr<orec_t, RecDeleter> rec;
};

Loaded load(const std::string &name, const std::string &tag, bool with_bigram) {
  dicwriter::Gen6Base m = testutil::gen6_model(kCodes, tag);
  if (with_bigram) m.bigram = fixture_bigram();
  Loaded l;
  l.base.reset(odic_base_new(testutil::write_temp(name, dicwriter::write_gen6(m)).c_str()));
  EXPECT_NE(l.base, nullptr);
  if (l.base) l.rec.reset(orec_new(l.base.get(), nullptr));
  EXPECT_NE(l.rec, nullptr);
  return l;
}

class Freq2 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bet_ = new Loaded(load("freq2_bet.dic", "BET", true));
    ja_ = new Loaded(load("freq2_ja.dic", "JA", true));
  }
  static void TearDownTestSuite() {
    delete bet_;
    delete ja_;
  }
  static Loaded *bet_;
  static Loaded *ja_;
};
Loaded *Freq2::bet_ = nullptr;
Loaded *Freq2::ja_ = nullptr;

struct Case {
  const char *name;
  bool japanese;
  std::vector<uint16_t> codes, scores;
  int32_t prev, next;
  std::vector<uint16_t> want_codes, want_scores;
};

TEST_F(Freq2, ReRanksAsExpected) {
  const Case cases[] = {
      // T(10000) = 9285: 9286 passes. B gains 300, A 100.
      {"closeness boundary passes", false, {0x41, 0x42}, {10000, 9286}, 0x50, 0,
       {0x41, 0x42}, {10000, 9586}},
      // T(3000) is negative: any second score passes.
      {"low first score", false, {0x41, 0x42}, {3000, 0}, 0x50, 0, {0x41, 0x42}, {3100, 300}},
      // Only next: C gains 5000, A 10.
      {"next only", false, {0x41, 0x43}, {5000, 4000}, 0, 0x60, {0x43, 0x41}, {9000, 5010}},
      // Both neighbours: B 300 + 20, A 100 + 10, C 0 + 5000; the low 16 bits
      // of prev and next count.
      {"both neighbours", false, {0x41, 0x42, 0x43}, {4000, 3900, 100}, 0x10050, 0x7FFF0060,
       {0x43, 0x42, 0x41}, {5100, 4220, 4110}},
      // An unknown candidate keeps its score and still takes part in the sort.
      {"unknown candidate sorted", false, {kAbsent, kBetween, 0x42}, {4000, 3990, 3950}, 0x50, 0,
       {0x42, kAbsent, kBetween}, {4250, 4000, 3990}},
      // No candidate gains anything, yet the unsorted list comes out sorted;
      // equal scores keep their order.
      {"unsorted, no bonus", false, {0x43, 0x60, 0x50, 0x41}, {1000, 2000, 1000, 3000}, 0x60, 0,
       {0x41, 0x60, 0x43, 0x50}, {3000, 2000, 1000, 1000}},
      // Both pass 10000 and keep the order of their sums (10100 > 10050).
      {"capped order", false, {0x41, 0x42}, {9950, 9800}, 0x50, 0, {0x42, 0x41}, {10000, 10000}},
      // 9000 + 60000 saturates at 65535 instead of wrapping to 3464, so it
      // stays ahead of A's 9100.
      {"saturation", false, {0x41, 0x2300}, {9000, 9000}, 0x50, 0, {0x2300, 0x41}, {10000, 9100}},
      // Language 0: a prev of 0x2248 is the class of 0x213C, followed by A.
      {"0x2248 as prev, language 0", true, {0x41, 0x42}, {5000, 4990}, 0x2248, 0,
       {0x41, 0x42}, {5040, 4990}},
      // Language 0: a candidate 0x2248 earns 0x213C's bonus, keeps its code.
      {"0x2248 as candidate, language 0", true, {0x41, 0x2248}, {5000, 4990}, 0x50, 0,
       {0x41, 0x2248}, {5100, 5040}},
      // Other languages look 0x2248 up as itself: the candidate gains nothing.
      {"0x2248 as candidate, language 3", false, {0x41, 0x2248}, {5000, 4990}, 0x50, 0,
       {0x41, 0x2248}, {5100, 4990}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded &l = c.japanese ? *ja_ : *bet_;
    std::vector<uint16_t> codes = c.codes, scores = c.scores;
    ASSERT_EQ(orec_freq2(l.rec.get(), codes.data(), scores.data(),
                         static_cast<int32_t>(codes.size()), c.prev, c.next),
              0);
    EXPECT_EQ(codes, c.want_codes);
    EXPECT_EQ(scores, c.want_scores);
  }
}

TEST_F(Freq2, LeavesListAloneWhenNothingApplies) {
  struct Quiet {
    const char *name;
    bool japanese;
    std::vector<uint16_t> scores;
    int32_t count, prev, next;
  };
  const Quiet cases[] = {
      {"no candidates", false, {1000, 5000}, 0, 0x50, 0x60},
      {"one candidate", false, {1000, 5000}, 1, 0x50, 0x60},
      {"closeness boundary fails", false, {10000, 9285}, 2, 0x50, 0x60},
      {"9000 needs more than 7816", false, {9000, 7816}, 2, 0x50, 0x60},
      {"no neighbours", false, {1000, 5000}, 2, 0, 0},
      {"neighbours absent", false, {1000, 5000}, 2, kAbsent, 0x01},
      {"neighbours between entries", false, {1000, 5000}, 2, kBetween, 0x51},
      {"0x2248 is no class in language 3", false, {1000, 5000}, 2, 0x2248, 0},
  };
  for (const Quiet &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded &l = c.japanese ? *ja_ : *bet_;
    std::vector<uint16_t> codes = {0x41, 0x42}, scores = c.scores;
    EXPECT_EQ(orec_freq2(l.rec.get(), codes.data(), scores.data(), c.count, c.prev, c.next), 0);
    EXPECT_EQ(codes, (std::vector<uint16_t>{0x41, 0x42}));
    EXPECT_EQ(scores, c.scores);
  }
}

TEST_F(Freq2, RefusesBadArgumentsAndMissingTables) {
  uint16_t codes[2] = {0x41, 0x42}, scores[2] = {1000, 900};
  orec_t *rec = bet_->rec.get();
  EXPECT_EQ(orec_freq2(nullptr, codes, scores, 2, 0x50, 0), 40004);
  EXPECT_EQ(orec_freq2(rec, nullptr, scores, 2, 0x50, 0), 40004);
  EXPECT_EQ(orec_freq2(rec, codes, nullptr, 2, 0x50, 0), 40004);

  Loaded plain = load("freq2_plain.dic", "BET", false);
  EXPECT_EQ(orec_freq2(plain.rec.get(), codes, scores, 2, 0x50, 0), 60501);
  EXPECT_EQ(scores[0], 1000);

  // Layouts that never carry tables refuse even when a record holds some,
  // and so do generations outside 2..6.
  struct Layout {
    int32_t generation, language;
  };
  for (Layout g : {Layout{2, 7}, Layout{6, 7}, Layout{2, 0}, Layout{5, 0}, Layout{7, 3},
                   Layout{1, 3}}) {
    SCOPED_TRACE(testing::Message() << g.generation << "/" << g.language);
    odic_base_t base;
    base.generation = g.generation;
    base.language = g.language;
    base.class_count = 1;
    ASSERT_TRUE(base.codes.allocate(1) && base.freq_offsets.allocate(1) &&
                base.freq_counts.allocate(1) && base.freq_pairs.allocate(1));
    base.codes[0] = 0x41;
    orec_t fake;
    fake.base = &base;
    EXPECT_EQ(orec_freq2(&fake, codes, scores, 2, 0x41, 0), 60501);
  }
}

}  // namespace
