// The logarithmic subspace method '#': the distance, how it is stored for
// generations 4 and 6, and recognition over the generation-4 numeral
// dictionary and generation-6 '#' dictionaries from end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/gen34_fixture.h"
#include "common/test_util.h"
#include "rec/rec_fixture.h"
#include "rec/subspace_log.h"

namespace {

using dicwriter::Bytes;

constexpr int D = dicwriter::kNum4Dim;

TEST(SubspaceLog, Distance) {
  const float x[3] = {1, 2, 3}, m[3] = {0, 0, 0};
  const float along_x[3] = {1, 0, 0}, orthogonal[3] = {0, 0, 0};
  // s = 14, T = 1: 2 + 10 ln(1 + 0.5 x 13).
  EXPECT_NEAR(static_cast<double>(orec_subspace_log_distance(x, m, along_x, 10, 0.5f, 2, 1, 3)),
              2 + 10 * std::log(7.5), 1e-12);
  EXPECT_NEAR(static_cast<double>(orec_subspace_log_distance(x, m, orthogonal, 10, 0.5f, 2, 1, 3)),
              2 + 10 * std::log(8.0), 1e-12);
  EXPECT_NEAR(static_cast<double>(orec_subspace_log_distance(x, m, nullptr, 1, 1, 0, 0, 3)),
              std::log(15.0), 1e-12);
  // An argument of 0 or below has no logarithm.
  EXPECT_TRUE(std::isnan(orec_subspace_log_distance(x, m, nullptr, 1, -1.0f / 14, 0, 0, 3)));
  EXPECT_TRUE(std::isnan(orec_subspace_log_distance(x, m, nullptr, 1, -1, 0, 0, 3)));
}

TEST(SubspaceLog, StoredDistanceIsTruncatedAndClamped) {
  struct Case {
    long double d;
    uint16_t limit, stored;
  };
  const Case cases[] = {
      {123.99L, 65535, 123},   {70000.7L, 65535, 65535},  // not 70000 mod 65536
      {65534.9L, 65535, 65534}, {-0.5L, 65535, 0},       {-3e9L, 65535, 0},
      {40000, 32767, 32767},   {32766.5L, 32767, 32766}, {INFINITY, 32767, 32767},
      {NAN, 65535, 65535},     {NAN, 32767, 32767},
  };
  for (const Case &c : cases)
    EXPECT_EQ(orec_subspace_log_stored(c.d, c.limit), c.stored) << static_cast<double>(c.d);
}

// The 576 features of a glyph through the dictionary's own extractor.
std::vector<float> features(const odic_base_t &base, const testutil::Bitmap &bm, const orec_rect_t &r) {
  std::vector<float> out(D);
  std::vector<uint8_t> work(static_cast<size_t>(base.work_size));
  const uint8_t *row0 = bm.bits.data() + r.y * bm.bytes_per_row;
  EXPECT_EQ(base.extractor(row0, bm.bytes_per_row, r.height, r.x, r.width, out.data(), work.data()), 0);
  return out;
}

testutil::Bitmap glyph(int kind) {
  testutil::Bitmap bm(40, 40);
  for (int y = 6; y < 34; ++y)
    for (int x = 8; x < 28; ++x) {
      const bool ring = y < 10 || y >= 30 || x < 12 || x >= 24;
      const bool bar = x >= 16 && x < 20;
      if (kind == 0 ? ring : bar || y < 10) bm.set(x, y);
    }
  return bm;
}
const orec_rect_t kRect = {6, 4, 26, 32};

struct Recognized {
  uint16_t codes[8];
  uint16_t scores[8];
};

Recognized recognize(orec_t *rec, const testutil::Bitmap &bm) {
  Recognized r{};
  const orec_image_t image = bm.image();
  EXPECT_EQ(orec_recognition(rec, &image, &kRect, r.codes, r.scores, 8), 0);
  return r;
}

// A numeral dictionary whose class c holds the features of glyph c as its
// reference vector, and a third class at `far` in every dimension.
Bytes numeral_glyphs(float far) {
  odic_base_t *probe = odic_base_mem_new(dicwriter::write_num4(gen34test::num4_model(1, 0)).data());
  EXPECT_NE(probe, nullptr);
  dicwriter::Num4Base m = gen34test::num4_model(3, 2);
  for (int c = 0; c < 2; ++c) m.classes[static_cast<size_t>(c)].ref = features(*probe, glyph(c), kRect);
  m.classes[2].ref.assign(D, far);
  EXPECT_EQ(odic_base_delete(probe), 0);
  return dicwriter::write_num4(m);
}

TEST(SubspaceLogRecognition, NumeralDictionaryFromFileAndImage) {
  testutil::LeakCheck leaks;
  const Bytes bytes = numeral_glyphs(1e10f);
  odic_base_t *from_file = odic_base_new(testutil::write_temp("num4.dic", bytes).c_str());
  odic_base_t *from_image = odic_base_mem_new(bytes.data());
  for (odic_base_t *base : {from_file, from_image}) {
    ASSERT_NE(base, nullptr);
    orec_t *rec = orec_new(base, nullptr);
    ASSERT_NE(rec, nullptr);
    for (int g = 0; g < 2; ++g) {
      SCOPED_TRACE(g);
      const Recognized r = recognize(rec, glyph(g));
      EXPECT_EQ(r.codes[0], '0' + g);
      EXPECT_EQ(r.scores[0], 10000);
      // The far class's distance is above 65535 and stored as 65535, so it
      // ranks last instead of wrapping to a small value.
      EXPECT_EQ(r.codes[2], '2');
      EXPECT_EQ(r.codes[3], 0);
      int far = -1;
      for (int i = 0; i < 3; ++i)
        if (rec->candidates[static_cast<size_t>(i)].class_index == 2) far = i;
      ASSERT_GE(far, 0);
      EXPECT_EQ(rec->candidates[static_cast<size_t>(far)].distance, 65535);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(rec->class_state[static_cast<size_t>(c)], 0);
    }
    // Method '#' has no raw features for the sub-rectangle recognition.
    uint16_t codes[4], scores[4];
    const testutil::Bitmap bm = glyph(0);
    const orec_image_t image = bm.image();
    EXPECT_EQ(orec_recognition_more(rec, &image, &kRect, codes, scores, 0, nullptr, 4),
              OREC_MORE_ERR_BAD_RECOGNIZER);
    EXPECT_EQ(orec_delete(rec), 0);
  }
  EXPECT_EQ(odic_base_delete(from_image), 0);
  EXPECT_EQ(odic_base_delete(from_file), 0);
}

// A generation-6 '#' dictionary over the type-2 extractor: class c holds
// the features of glyph c, class 2 has a factor that makes every logarithm
// argument negative, class 3 is far. Coarse and expansion sections, which
// need projected features, are present and must not disturb method '#'.
dicwriter::Gen6Base gen6_glyphs() {
  dicwriter::Gen6Base m;
  m.codes = {0x61, 0x62, 0x63, 0x64};
  m.raw_dim = m.proj_dim = D;
  m.feature_type = 2;
  m.mesh_w = m.mesh_h = 6;
  m.directions = 16;
  m.reserved = 9;
  m.fine_method = '#';
  m.axis_count = 1;
  odic_base_t *probe = odic_base_mem_new(dicwriter::write_num4(gen34test::num4_model(1, 0)).data());
  EXPECT_NE(probe, nullptr);
  for (int c = 0; c < 4; ++c) {
    dicwriter::FloatTemplate t;
    t.ref = c < 2 ? features(*probe, glyph(c), kRect) : std::vector<float>(D, c == 3 ? 1e10f : 0.0f);
    t.axes.assign(D, 0.0f);
    t.per_dim.assign(D, 1.0f);
    t.scale = 1575.0f;
    t.factor = c == 2 ? -1.0f : 0.001f;
    t.offset = 10.0f;
    m.float_templates.push_back(t);
  }
  EXPECT_EQ(odic_base_delete(probe), 0);
  m.coarse = dicwriter::Coarse{std::vector<int16_t>(D, 0), {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}};
  dicwriter::Expansion e;
  e.params = {0, 0, 1000, 0, 0};
  m.expansion = e;
  return m;
}

TEST(SubspaceLogRecognition, Generation6Dictionary) {
  testutil::LeakCheck leaks;
  rectest::Setup s("gen6hash", gen6_glyphs());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.rec->feature_type, 2);
  EXPECT_EQ(s.rec->fine_method, 0x23);
  EXPECT_EQ(s.rec->score_code, 0x71);
  for (int g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    const Recognized r = recognize(s.rec, glyph(g));
    EXPECT_EQ(r.codes[0], 0x61 + g);
    EXPECT_EQ(r.scores[0], 10000);  // distance 10, below the full-score limit
    // Class 3 at 32767 (its distance clamped), class 2 at the worst.
    EXPECT_EQ(r.codes[4], 0);
    for (int i = 0; i < 4; ++i) {
      const orec_candidate &c = s.rec->candidates[static_cast<size_t>(i)];
      if (c.class_index >= 2) EXPECT_EQ(c.distance, 32767) << c.class_index;
    }
  }
}

TEST(SubspaceLogRecognition, AllocationFailuresLeaveNothingBehind) {
  odic_base_t *base = rectest::load_base("oomhash", gen6_glyphs());
  ASSERT_NE(base, nullptr);
  testutil::sweep_recognizer_creation(base, nullptr, [](int failures) { EXPECT_GT(failures, 10); });
  EXPECT_EQ(odic_base_delete(base), 0);
}

}  // namespace
