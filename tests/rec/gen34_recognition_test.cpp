// Recognizers over generation-3/4 dictionaries: fixed stage codes, user
// dictionaries of generations 3 and 4, the fixed thresholds of expansion
// 'A', and recognition from end to end with samples added to a user
// dictionary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/gen34_fixture.h"
#include "common/test_util.h"
#include "feat/extractor.h"
#include "rec/preselect.h"
#include "rec/rec_fixture.h"
#include "user/user.h"
#include "user/user_fixture.h"

namespace {

using dicwriter::Bytes;
using dicwriter::Gen3Base;
using dicwriter::Gen4Base;

odic_base_t *load(const std::string &name, const Bytes &bytes) {
  return odic_base_new(testutil::write_temp(name, bytes).c_str());
}

// The expected code lists follow this same order, from feature type to score code, so a field
// moved here has to move in those lists too.
std::vector<int32_t> stages(const orec_t *r) {
  return {r->feature_type, r->projection_code, r->fine_method,    r->coarse_method,
          r->expansion_method, r->bias_code,   r->frequency_code, r->score_code};
}

TEST(Gen34Recognizer, FixedStageCodes) {
  testutil::LeakCheck leaks;
  struct Case {
    const char *name;
    Bytes bytes;
    std::vector<int32_t> codes;
  };
  const std::vector<int32_t> general = {0, 0x11, 0x21, 0x31, 0x41, 0x51, 0x61, 0x70};
  const std::vector<Case> cases = {
      {"generation 3", dicwriter::write_gen3(gen34test::gen3_model(2)), general},
      {"generation 4", dicwriter::write_gen4(gen34test::gen4_model(2, 0)), general},
      {"numeral", dicwriter::write_num4(gen34test::num4_model(2, 1)),
       {2, 0x10, 0x23, 0x30, 0x40, 0x50, 0x60, 0x71}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    odic_base_t *base = load("stages.dic", c.bytes);
    ASSERT_NE(base, nullptr);
    orec_t *rec = orec_new(base, nullptr);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(stages(rec), c.codes);
    // The base counts one reference for as long as the recognizer lives, so the recognizer has to
    // be deleted first for the base deletion below to return 0.
    EXPECT_EQ(base->ref_count, 1);
    EXPECT_EQ(orec_delete(rec), 0);
    EXPECT_EQ(odic_base_delete(base), 0);
  }
}

TEST(Gen34Recognizer, UserDictionaryCompatibility) {
  testutil::LeakCheck leaks;
  Gen4Base biased = gen34test::gen4_model(2, 0);
  // One zero bias per class: the cases below turn on whether the section is present, not on its
  // values.
  biased.sections.push_back(dicwriter::gen4_biases({0, 0}));
  struct Case {
    const char *name;
    Bytes base;
    int32_t user_generation;
    const char *user_tag;
    bool user_biases;
    bool accepted;
  };
  const Bytes g3 = dicwriter::write_gen3(gen34test::gen3_model(2));  // always has biases
  const Bytes g4 = dicwriter::write_gen4(gen34test::gen4_model(2, 0));
  Gen4Base bet = gen34test::gen4_model(2, 0);
  bet.tag = "BET";
  // After the base come the user dictionary's generation, its language tag and whether it carries
  // biases, then the expected answer. The refused pairs are a generation 4 user dictionary on a
  // generation 3 base, a language that does not fit, missing biases where the base has them, and a
  // numeral base.
  const Case cases[] = {
      {"3 with 3", g3, 3, "", true, true},
      {"3 with 4", g3, 4, "JA", true, false},
      {"3 with 3 without biases", g3, 3, "", false, false},
      {"4 with 3", g4, 3, "", false, true},
      {"4 with 4", g4, 4, "JA", false, true},
      {"4 with 4 of another language", g4, 4, "CN_S", false, false},
      {"4 BET with 3", dicwriter::write_gen4(bet), 3, "", false, false},
      {"4 with biases, user without", dicwriter::write_gen4(biased), 4, "JA", false, false},
      {"4 with biases, user with", dicwriter::write_gen4(biased), 3, "", true, true},
      {"numeral with 4", dicwriter::write_num4(gen34test::num4_model(1, 0)), 4, "JA", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    odic_base_t *base = load("compat.dic", c.base);
    ASSERT_NE(base, nullptr);
    odic_user_t *user =
        rectest::load_user("compat", usertest::fixed_model(c.user_generation, 3, c.user_biases, c.user_tag));
    ASSERT_NE(user, nullptr);
    orec_t *rec = orec_new(base, user);
    EXPECT_EQ(rec != nullptr, c.accepted);
    if (rec != nullptr) {
      // Two base classes plus 1000 user slots. The space is reserved for the full capacity
      // although the dictionary holds three entries, so it does not depend on how many are filled.
      EXPECT_EQ(rec->class_space, 1002);
      // User slot j follows the base classes with its own entry.
      EXPECT_EQ(rec->class_refs[2 + 1], user->vectors.data() + 120);
      // An entry takes 120 values, 24 for the reference vector and 96 for the axes. Entry 1
      // therefore starts at 120 and its axes at 120 + 24 = 144.
      EXPECT_EQ(rec->class_axes[2 + 1], user->vectors.data() + 144);
      EXPECT_EQ(orec_delete(rec), 0);
    }
    EXPECT_EQ(odic_user_delete(user), 0);
    EXPECT_EQ(odic_base_delete(base), 0);
  }
}

// 400 classes (so the fixed range 230..375 exists) at coarse distance 2000
// from the zero sample, all rejected by the signature in every group, but:
// classes 0, 1, 2 pass the signature, at distances `best`, 8399 and 8400;
// class 3 (class 0's only neighbour), class 4 (rejected in one group) and
// class 300 (in the fixed range) are at distance 0.
Gen3Base thresholds_model(int16_t best) {
  Gen3Base m = gen34test::gen3_model(400);
  m.thresholds.assign(24, 0);
  m.neighbours.assign(400 * 30, 0);
  // Class 0 has 30 places in its neighbour list and all of them name class 3, so the expansion
  // meets it repeatedly and must still keep it once.
  for (int i = 0; i < 30; ++i) m.neighbours[i] = 3;
  m.templates.assign(400 * 120, 0);
  for (int c = 0; c < 400; ++c) {
    // Eight groups of four bits, with the same bit set in each group. Class 4 below keeps that bit
    // in the lowest group alone, which the relaxed pass tolerates, while class 300 still fails it.
    m.masks[c] = 0x44444444u;
    m.templates[c * 120] = 2000;
  }
  m.masks[0] = m.masks[1] = m.masks[2] = 0;
  m.masks[4] = 0x4;
  m.templates[0] = best;
  // Classes 1 and 2 sit on either side of the cut-off that a best distance of 5000 gives: 8399 is
  // kept and 8400 is dropped, so a distance equal to the cut-off is out.
  m.templates[120] = 8399;
  m.templates[240] = 8400;
  // The signature keeps these three out of the first selection, so their presence later shows
  // which step ran: 3 the neighbour list, 4 the relaxed pass, 300 the fixed range.
  m.templates[3 * 120] = m.templates[4 * 120] = m.templates[300 * 120] = 0;
  return m;
}

TEST(Gen34Expansion, FixedThresholds) {
  testutil::LeakCheck leaks;
  struct Case {
    int16_t best;
    std::vector<int> kept;
  };
  // The rows pair up around the limits 5000, 5800 and 7000: the limit itself does not trigger the
  // next step, one more does. Once a class at distance 0 is in, the cut-off falls to 0 x 1.4 +
  // 1400 = 1400, which removes classes 0 to 2 and would also remove anything at 2000.
  const Case cases[] = {
      {5000, {0, 1}},  // nothing added; the cut-off is 5000 x 1.4 + 1400 = 8400
      {5001, {3}},     // the neighbour list; then best 0 cuts at 1400
      {5800, {3}},
      {5801, {3, 4}},  // and the relaxed pass
      {7000, {3, 4}},
      {7001, {3, 4, 300}},  // and the fixed range
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.best);
    odic_base_t *base = load("thresholds.dic", dicwriter::write_gen3(thresholds_model(c.best)));
    ASSERT_NE(base, nullptr);
    orec_t *rec = orec_new(base, nullptr);
    ASSERT_NE(rec, nullptr);
    rectest::set_sample(rec, 0);
    ASSERT_EQ(orec_select_signature(rec), 0);
    EXPECT_EQ(rectest::candidate_classes(rec), (std::vector<int>{0, 1, 2}));
    // The limits apply to the best distance from before the expansion. At 7001 class 3 comes in at
    // distance 0, yet the relaxed pass and the fixed range still have to run.
    ASSERT_EQ(orec_expand_a(rec), 0);
    EXPECT_EQ(rectest::candidate_classes(rec), c.kept);
    EXPECT_EQ(orec_delete(rec), 0);
    EXPECT_EQ(odic_base_delete(base), 0);
  }
}

// A projection that takes raw value j as component j, and the projected
// features of a sample through the type-0 extractor.
std::vector<int16_t> identity_projection() {
  std::vector<int16_t> p(64 * 64, 0);
  // Row j starts at j x 64, so component 3 is set at index 195. A weight of 4096 counts as 1 and
  // passes the raw value through unscaled.
  for (int j = 0; j < 24; ++j) p[static_cast<size_t>(j) * 64 + j] = 4096;
  return p;
}

std::vector<int16_t> projected(const testutil::Bitmap &bm, const orec_rect_t &r) {
  int16_t raw[64] = {};
  const uint8_t *row0 = bm.bits.data() + r.y * bm.bytes_per_row;
  // A 4 x 4 mesh with 4 directions yields 64 raw values, which is the size of the buffer. The
  // matrix is not applied afterwards, because identity_projection would return the same first 24
  // values.
  EXPECT_EQ(ofeat_select(0, 4, 4, 4, 0, nullptr)(row0, bm.bytes_per_row, r.height, r.x, r.width, raw, nullptr), 0);
  return std::vector<int16_t>(raw, raw + 24);
}

// Two glyphs: a block with a stroke, and a ring.
testutil::Bitmap glyph_a() { return rectest::blot(40, 40, 8, 6, 20, 28); }
testutil::Bitmap glyph_b() {
  testutil::Bitmap bm(40, 40);
  for (int y = 6; y < 34; ++y)
    for (int x = 8; x < 28; ++x)
      if (y < 10 || y >= 30 || x < 12 || x >= 24) bm.set(x, y);
  return bm;
}
const orec_rect_t kRect = {8, 6, 20, 28};  // the ink of both glyphs

// A generation-4 general dictionary whose class 1 is glyph A and class 2
// glyph B, with class 0 far from both.
Gen4Base glyph_model() {
  Gen4Base m = gen34test::gen4_model(3, 2);
  m.projection = identity_projection();
  m.templates.assign(3 * 120, 0);
  // Against a sample of zeros, 24 squared differences of 9000 add up to 1,944,000,000, below the
  // limit of 2,147,483,647; with 10000 the sum would pass it.
  for (int i = 0; i < 24; ++i) m.templates[i] = 9000;  // the nearest-class sum stays in 31 bits
  const std::vector<int16_t> a = projected(glyph_a(), kRect), b = projected(glyph_b(), kRect);
  std::copy(a.begin(), a.end(), m.templates.begin() + 120);
  std::copy(b.begin(), b.end(), m.templates.begin() + 240);
  for (int i = 144; i < 240; ++i) m.templates[i] = static_cast<int16_t>(i);  // class 1's axes
  m.neighbours = {1, 2, 0, 2, 0, 1};
  return m;
}

uint16_t first_code(orec_t *rec, const testutil::Bitmap &bm) {
  const orec_image_t image = bm.image();
  uint16_t codes[8], scores[8];
  EXPECT_EQ(orec_recognition(rec, &image, &kRect, codes, scores, 8), 0);
  uint16_t more_codes[4], more_scores[4];
  EXPECT_EQ(orec_recognition_more(rec, &image, &kRect, more_codes, more_scores, 0, nullptr, 4), 0);
  EXPECT_EQ(more_codes[0], codes[0]);
  return codes[0];
}

TEST(Gen34Recognition, RecognizesAndLearnsUserSamples) {
  testutil::LeakCheck leaks;
  for (int32_t generation : {3, 4}) {
    SCOPED_TRACE(generation);
    const Gen4Base g4 = glyph_model();
    Bytes bytes;
    if (generation == 4) {
      bytes = dicwriter::write_gen4(g4);
    } else {
      Gen3Base g3 = gen34test::gen3_model(3);
      g3.projection = g4.projection;
      g3.templates = g4.templates;
      // Zero masks let all three classes through the signature and zero biases favour none, so the
      // reference vectors shared with the generation 4 model decide here too.
      g3.masks.assign(3, 0);
      g3.biases.assign(3, 0);
      bytes = dicwriter::write_gen3(g3);
    }
    odic_base_t *base = load("glyphs.dic", bytes);
    ASSERT_NE(base, nullptr);
    {
      orec_t *rec = orec_new(base, nullptr);
      ASSERT_NE(rec, nullptr);
      EXPECT_EQ(first_code(rec, glyph_a()), 0x3022);
      EXPECT_EQ(first_code(rec, glyph_b()), 0x3023);
      EXPECT_EQ(orec_delete(rec), 0);
    }

    // A sample of glyph A from another position becomes a user entry with
    // the axes of its nearest class, 1; the user dictionary then answers it.
    odic_user_t *user = rectest::load_user("learn", usertest::fixed_model(3, 0, generation == 3), 1);
    ASSERT_NE(user, nullptr);
    testutil::Bitmap shifted(60, 50);
    const testutil::Bitmap a = glyph_a();
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        if (a.get(x, y)) shifted.set(x + 13, y + 7);
    const orec_image_t image = shifted.image();
    orec_rect_t rect = {0, 0, 60, 50};
    // The rectangle covers the whole image and comes back narrowed to the ink, whose left edge is
    // now 8 + 13 = 21. The code is stored in 16 bits, so 0x14747 reads back as 0x4747.
    ASSERT_EQ(odic_user_add(base, user, &image, &rect, 0x14747), 0);
    EXPECT_EQ(rect.x, 21);
    EXPECT_EQ(odic_user_num(user), 1);
    EXPECT_EQ(odic_user_code(user, 1), 0x4747);
    EXPECT_EQ(std::vector<int16_t>(user->vectors.data(), user->vectors.data() + 24),
              projected(glyph_a(), kRect));
    // In the base templates class 1's axes lie 120 places further on and hold their own index, so
    // position 24 here must contain 144 and position 119 must contain 239.
    for (int i = 24; i < 120; ++i) ASSERT_EQ(user->vectors[static_cast<size_t>(i)], 120 + i) << i;

    // Clearing the flag by hand makes the dictionary read-only without a save and reload, so the
    // recognizer works on the entry just added in memory.
    user->writable = 0;
    orec_t *rec = orec_new(base, user);
    ASSERT_NE(rec, nullptr);
    const orec_image_t ia = shifted.image();
    uint16_t codes[8], scores[8];
    orec_rect_t same = rect;
    ASSERT_EQ(orec_recognition(rec, &ia, &same, codes, scores, 8), 0);
    // Class 1 and the new entry hold the same reference vector and axes, so neither has to beat
    // the other, and the user code may come first or second.
    EXPECT_TRUE(codes[0] == 0x4747 || codes[1] == 0x4747) << codes[0];
    EXPECT_EQ(orec_delete(rec), 0);
    EXPECT_EQ(odic_user_delete(user), 0);
    EXPECT_EQ(odic_base_delete(base), 0);
  }
}

TEST(Gen34Recognition, UserAddCompatibility) {
  testutil::LeakCheck leaks;
  const testutil::Bitmap bm = glyph_a();
  const orec_image_t image = bm.image();
  struct Case {
    const char *name;
    Bytes base;
    int32_t user_generation;
    const char *tag;
    int32_t status;
  };
  Gen4Base bet = glyph_model();
  bet.tag = "BET";
  const Bytes g4 = dicwriter::write_gen4(glyph_model());
  const Bytes g3 = dicwriter::write_gen3(gen34test::gen3_model(2));
  const Case cases[] = {
      {"4 with 4", g4, 4, "JA", 0},
      {"4 with 3", g4, 3, "", 0},
      {"4 BET with 3", dicwriter::write_gen4(bet), 3, "", ODIC_USER_ADD_ERR_INCOMPATIBLE},
      {"3 with 3", g3, 3, "", 0},
      {"3 with 4", g3, 4, "JA", ODIC_USER_ADD_ERR_INCOMPATIBLE},
      {"numeral with 4", dicwriter::write_num4(gen34test::num4_model(1, 0)), 4, "JA",
       ODIC_USER_ADD_ERR_INCOMPATIBLE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    odic_base_t *base = load("add.dic", c.base);
    ASSERT_NE(base, nullptr);
    // With 999 entries one place is left free. The dictionary has no biases, yet adding to it with
    // the generation 3 base succeeds, although creating a recognizer from such a pair is refused.
    odic_user_t *user = rectest::load_user("add", usertest::fixed_model(c.user_generation, 999, false, c.tag), 1);
    ASSERT_NE(user, nullptr);
    orec_rect_t rect = kRect;
    EXPECT_EQ(odic_user_add(base, user, &image, &rect, 0x41), c.status);
    if (c.status == 0) {
      // The 1000th entry fits; the 1001st does not.
      EXPECT_EQ(odic_user_num(user), 1000);
      // A successful add may have rewritten the rectangle, so it is restored; the second call then
      // differs from the first in finding the dictionary full.
      rect = kRect;
      EXPECT_EQ(odic_user_add(base, user, &image, &rect, 0x41), ODIC_USER_ADD_ERR_ARGUMENT);
    }
    EXPECT_EQ(odic_user_delete(user), 0);
    EXPECT_EQ(odic_base_delete(base), 0);
  }
}

TEST(Gen34Recognizer, AllocationFailuresLeaveNothingBehind) {
  odic_base_t *g3 = load("oom3.dic", dicwriter::write_gen3(gen34test::gen3_model(3)));
  odic_base_t *num = load("oomn.dic", dicwriter::write_num4(gen34test::num4_model(2, 1)));
  odic_user_t *user = rectest::load_user("oom", usertest::fixed_model(3, 2, true));
  ASSERT_NE(g3, nullptr);
  ASSERT_NE(num, nullptr);
  ASSERT_NE(user, nullptr);
  // The numeral base is swept without a user dictionary. The cast gives both pairs the same type,
  // which the braced list needs for its element type to be deduced.
  for (auto [base, u] : {std::pair{g3, user}, std::pair{num, static_cast<odic_user_t *>(nullptr)}}) {
    testutil::sweep_recognizer_creation(base, u, [](int failures) { EXPECT_GT(failures, 3); });
    // A creation that fails after attaching the user dictionary has to detach it again, or the
    // count would stay above zero.
    EXPECT_EQ(user->attach_count, 0);
  }
  EXPECT_EQ(odic_user_delete(user), 0);
  EXPECT_EQ(odic_base_delete(num), 0);
  EXPECT_EQ(odic_base_delete(g3), 0);
}

}  // namespace
