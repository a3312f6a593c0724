// Recognizers over generation-2 numeral dictionaries (method '$'): creation,
// the fine stage, the ranking that puts a distance of 0 last, and whole
// recognitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/num2_fixture.h"
#include "common/test_util.h"
#include "dicwriter.h"
#include "num2_writer.h"
#include "rec/fine.h"
#include "rec/preselect.h"
#include "rec/recognizer.h"
#include "rec/subspace_fixed.h"
#include "tarnwick.h"

namespace {

using dicwriter::Num2Base;

odic_base_t *load(const std::string &name, const Num2Base &m) {
  return odic_base_new(testutil::write_temp(name + ".dic", dicwriter::write_num2(m)).c_str());
}

// A numeral dictionary and a recognizer over it, released in order.
struct Num2Setup {
  odic_base_t *base = nullptr;
  orec_t *rec = nullptr;
  Num2Setup(const std::string &name, const Num2Base &m) {
    base = load(name, m);
    EXPECT_NE(base, nullptr);
    if (base != nullptr) rec = orec_new(base, nullptr);
    EXPECT_NE(rec, nullptr);
  }
  ~Num2Setup() {
    if (rec != nullptr) EXPECT_EQ(orec_delete(rec), 0);
    if (base != nullptr) EXPECT_EQ(odic_base_delete(base), 0);
  }
  bool ok() const { return rec != nullptr; }
};

// A 24 x 32 digit-like glyph (a ring with a diagonal) at (9, 5) of a 48 x 40
// bitmap.
testutil::Bitmap glyph() {
  testutil::Bitmap bm(48, 40);
  for (int y = 5; y < 37; ++y)
    for (int x = 9; x < 33; ++x) {
      const bool edge = y < 9 || y >= 33 || x < 13 || x >= 29;
      const bool diagonal = (x - 9) * 4 / 3 >= y - 5 - 2 && (x - 9) * 4 / 3 <= y - 5 + 2;
      if (edge || diagonal) bm.set(x, y);
    }
  return bm;
}
constexpr orec_rect_t glyph_rect = {9, 5, 24, 32};

// The type-3 features of the glyph, as the dictionary's extractor makes them.
std::vector<int16_t> glyph_features(const odic_base_t &base) {
  const testutil::Bitmap bm = glyph();
  std::vector<int16_t> out(64);
  std::vector<uint8_t> work(static_cast<size_t>(base.work_size));
  const uint8_t *row0 = bm.bits.data() + glyph_rect.y * bm.bytes_per_row;
  EXPECT_EQ(base.extractor(row0, bm.bytes_per_row, glyph_rect.height, glyph_rect.x,
                           glyph_rect.width, out.data(), work.data()),
            0);
  return out;
}

// Class c of the model for a sample: no axes, scale 0x1000, offset 0. The
// class `match` has the sample itself (x >> 2) as reference vector, so its
// distance is exactly 0x8000; the others lie c * 40 away in every component.
Num2Base model_around(const std::vector<int16_t> &x, int classes, int match) {
  Num2Base m;
  for (int c = 0; c < classes; ++c) {
    dicwriter::Num2Class k;
    k.code = static_cast<uint16_t>('0' + c);
    for (int i = 0; i < 64; ++i)
      k.ref.push_back(static_cast<int16_t>((static_cast<uint16_t>(x[i]) >> 2) +
                                           (c == match ? 0 : 40 * (c + 1))));
    k.scale = 0x1000;
    m.classes.push_back(k);
  }
  return m;
}

TEST(Num2Recognizer, StageCodesTablesAndWorkArea) {
  testutil::LeakCheck leaks;
  const Num2Base m = num2test::make_model(3);
  Num2Setup s("num2-create", m);
  ASSERT_TRUE(s.ok());
  const orec_t &r = *s.rec;
  const int32_t stages[8] = {r.feature_type,     r.projection_code, r.fine_method,
                             r.coarse_method,    r.expansion_method, r.bias_code,
                             r.frequency_code,   r.score_code};
  const int32_t expected[8] = {3, 0x10, 0x24, 0x30, 0x40, 0x50, 0x60, 0x71};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(stages[i], expected[i]) << i;
  EXPECT_EQ(r.raw_features.size(), 64u);
  EXPECT_TRUE(r.proj_features.empty());
  EXPECT_TRUE(r.class_bias.empty());
  ASSERT_EQ(r.class_scale.size(), 3u);
  for (size_t c = 0; c < 3; ++c) {
    EXPECT_EQ(r.class_refs[c], s.base->class_records[c].ref);
    EXPECT_EQ(r.class_axes[c], s.base->class_records[c].axes);
    EXPECT_EQ(r.class_weights[c], s.base->class_records[c].weights);
    EXPECT_EQ(r.class_scale[c], m.classes[c].scale);
    EXPECT_EQ(r.class_offset[c], m.classes[c].offset);
  }
  EXPECT_EQ(r.extractor_work_size, s.base->work_size);
  ASSERT_EQ(r.extractor_work.size(), static_cast<size_t>(s.base->work_size));
  EXPECT_EQ(s.base->ref_count, 1);
}

TEST(Num2Recognizer, UserDictionaryIsRefused) {
  testutil::LeakCheck leaks;
  odic_base_t *base = load("num2-user", num2test::make_model(2));
  ASSERT_NE(base, nullptr);
  dicwriter::UserDict u;
  u.generation = 2;
  odic_user_t *user = odic_user_new(
      testutil::write_temp("num2-user.usr", dicwriter::write_user(u)).c_str(), 0);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(orec_new(base, user), nullptr);
  EXPECT_EQ(base->ref_count, 0);
  EXPECT_EQ(odic_user_delete(user), 0);  // not attached
  EXPECT_EQ(odic_base_delete(base), 0);
}

TEST(Num2Recognizer, FineStageKeepsLow16BitsAndIdlesEveryClass) {
  testutil::LeakCheck leaks;
  const Num2Base m = num2test::make_model(4);
  Num2Setup s("num2-fine", m);
  ASSERT_TRUE(s.ok());
  for (int i = 0; i < 64; ++i) s.rec->raw_features[i] = static_cast<int16_t>(i * 997 - 20000);
  ASSERT_EQ(orec_select_idle(s.rec), 0);
  ASSERT_EQ(s.rec->candidate_count, 4);
  orec_fine_stage(s.rec);
  std::vector<int32_t> work(64);
  for (int32_t pos = 0; pos < 4; ++pos) {
    const orec_candidate &e = s.rec->candidates[static_cast<size_t>(pos)];
    const dicwriter::Num2Class &k = m.classes[static_cast<size_t>(e.class_index)];
    const uint32_t d = orec_subspace_fixed_distance(s.rec->raw_features.data(), k.ref.data(),
                                                    k.axes.data(), k.weights.data(), k.scale,
                                                    k.offset, 10, 64, work.data());
    EXPECT_EQ(e.distance, static_cast<uint16_t>(d)) << pos;
    EXPECT_EQ(s.rec->class_state[static_cast<size_t>(e.class_index)], orec_state_idle);
  }
}

TEST(Num2Recognizer, RankingPutsADistanceOfZeroLast) {
  testutil::LeakCheck leaks;
  Num2Setup s("num2-rank", num2test::make_model(4));
  ASSERT_TRUE(s.ok());
  struct Case {
    std::vector<uint16_t> distances;  // of classes 0, 1, ... in list order
    int32_t count;
    std::vector<uint16_t> codes;  // first `count` results
  };
  const Case cases[] = {
      {{0, 40000, 39000}, 3, {'2', '1', '0'}},
      // Exchanges, not a stable sort: class 3 takes class 0's place, which
      // moves class 0 behind class 2 of the same distance.
      {{500, 0, 500, 100}, 4, {'3', '2', '0', '1'}},
      {{0, 0, 7, 65535}, 2, {'2', '3'}},
  };
  for (const Case &c : cases) {
    s.rec->candidate_count = static_cast<int32_t>(c.distances.size());
    for (size_t i = 0; i < c.distances.size(); ++i)
      s.rec->candidates[i] = {c.distances[i], static_cast<int16_t>(i)};
    std::vector<uint16_t> codes(8, 0xEEEE), scores(8, 0xEEEE);
    orec_output(s.rec, codes.data(), scores.data(), c.count, 8);
    EXPECT_EQ(std::vector<uint16_t>(codes.begin(), codes.begin() + c.count), c.codes);
  }
}

TEST(Num2Recognition, WholeRecognitionFindsTheMatchingClass) {
  testutil::LeakCheck leaks;
  std::vector<int16_t> x;
  {
    odic_base_t *probe = load("num2-probe", num2test::make_model(1));
    ASSERT_NE(probe, nullptr);
    x = glyph_features(*probe);
    ASSERT_NE(x, std::vector<int16_t>(64, 0));
    ASSERT_EQ(odic_base_delete(probe), 0);
  }
  Num2Setup s("num2-e2e", model_around(x, 5, 3));
  ASSERT_TRUE(s.ok());
  const testutil::Bitmap bm = glyph();
  const orec_image_t image = bm.image();
  // Twice: the fine stage leaves every class idle for the next call.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint16_t> codes(8, 0xEEEE), scores(8, 0xEEEE);
    ASSERT_EQ(orec_recognition(s.rec, &image, &glyph_rect, codes.data(), scores.data(), 3), 0);
    EXPECT_EQ(codes[0], '3');
    // Distance 0x8000: (32768 * -178.5714 + 5858035.7142) / 1 = 6608.08.
    EXPECT_EQ(scores[0], 6608);
    EXPECT_EQ(codes[1], '0');  // the nearest of the others (40 per component)
    for (int t = 3; t < 8; ++t) EXPECT_EQ(codes[t], 0) << t;
  }
}

TEST(Num2Recognition, SubRectangleRecognitionCannotGiveAWorkArea) {
  testutil::LeakCheck leaks;
  Num2Setup s("num2-more", num2test::make_model(2));
  ASSERT_TRUE(s.ok());
  const testutil::Bitmap bm = glyph();
  const orec_image_t image = bm.image();
  const orec_rect_t all = {0, 0, bm.width, bm.height};
  std::vector<uint16_t> codes(8, 0xEEEE), scores(8, 0xEEEE);
  EXPECT_EQ(orec_recognition_more(s.rec, &image, &all, codes.data(), scores.data(), 0, nullptr, 8),
            OREC_MORE_ERR_EXTRACTION);
  EXPECT_EQ(codes, std::vector<uint16_t>(8, 0xEEEE));
}

TEST(Num2Recognizer, AllocationFailuresLeaveNothingBehind) {
  odic_base_t *base = load("num2-oom", num2test::make_model(3));
  ASSERT_NE(base, nullptr);
  // The object, candidates, states, projection work, raw features, five
  // per-class tables and the work area.
  testutil::sweep_recognizer_creation(base, nullptr, [](int failures) { EXPECT_EQ(failures, 11); });
  EXPECT_EQ(odic_base_delete(base), 0);
}

}  // namespace
