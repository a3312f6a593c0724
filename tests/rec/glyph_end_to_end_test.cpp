// End to end: characters rendered from a real font train a small dictionary
// (class means of the type-0 mesh features), and other sizes of the same
// characters are then recognized through the public calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "feat/extractor.h"
#include "glyph.h"
#include "rec/preselect.h"
#include "rec/rec_fixture.h"
#include "render.h"

namespace {

constexpr const char *kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kChars = "0123456789AEHKMXbdg";
constexpr int kMesh = 6, kDim = 4 * kMesh * kMesh;
// A simple projection: every component but the last, divided by 4, which
// brings the distances into the range of the built-in score parameters.
constexpr int kProj = kDim - 1;

std::vector<int16_t> projection() {
  std::vector<int16_t> m(static_cast<size_t>(kDim) * kDim, 0);
  for (int j = 0; j < kProj; ++j) m[static_cast<size_t>(j) * kDim + j] = 1024;
  return m;
}

std::vector<int16_t> features(ofeat_extractor_fn extract, const builder::Glyph &g) {
  std::vector<int16_t> out(kDim);
  EXPECT_EQ(extract(g.bits.data(), g.bytes_per_row, g.height, 0, g.width, out.data(), nullptr), 0);
  return out;
}

class GlyphEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "font not installed: " << kFont;
    font_ = std::make_unique<builder::FontRenderer>(kFont);
    ASSERT_TRUE(font_->ok());
    extract_ = ofeat_select(0, kMesh, kMesh, 4, 0, nullptr);
    ASSERT_NE(extract_, nullptr);

    // One class per character, its reference vector the mean over a few sizes.
    dicwriter::Gen6Base m;
    m.raw_dim = kDim;
    m.proj_dim = kProj;
    m.projection = projection();
    m.feature_type = 0;
    m.mesh_w = m.mesh_h = kMesh;
    m.directions = 4;
    m.fine_method = '!';
    m.axis_count = 1;
    for (char ch : kChars) {
      std::vector<long> sum(kProj, 0);
      const int sizes[] = {24, 36, 56, 80};
      for (int em : sizes) {
        builder::Glyph g;
        ASSERT_TRUE(font_->render(static_cast<uint32_t>(ch), em, g)) << ch;
        const std::vector<int16_t> raw = features(extract_, g);
        std::vector<int16_t> f(kProj);
        orec_project(f.data(), kProj, m.projection->data(), raw.data(), kDim);
        for (int i = 0; i < kProj; ++i) sum[static_cast<size_t>(i)] += f[static_cast<size_t>(i)];
      }
      m.codes.push_back(static_cast<uint16_t>(ch));
      for (long v : sum) m.templates.push_back(static_cast<int16_t>(v / 4));
      for (int i = 0; i < kProj; ++i) m.templates.push_back(0);  // a zero axis
    }
    // Bigram tables: every class followed by 'X' earns a bonus, a large one
    // for every class but 'H' (the class index of a code is its position in
    // kChars).
    dicwriter::Bigram bigram;
    const uint16_t x_class = static_cast<uint16_t>(kChars.find('X'));
    for (size_t c = 0; c < kChars.size(); ++c) {
      bigram.offsets.push_back(static_cast<uint32_t>(c));
      bigram.counts.push_back(1);
      bigram.pairs.push_back({x_class, static_cast<uint16_t>(kChars[c] == 'H' ? 10 : 20000)});
    }
    m.bigram = bigram;
    model_ = m;
    setup_ = std::make_unique<rectest::Setup>("glyphs", m);
    ASSERT_TRUE(setup_->ok());
  }

  std::unique_ptr<builder::FontRenderer> font_;
  ofeat_extractor_fn extract_ = nullptr;
  std::unique_ptr<rectest::Setup> setup_;
  dicwriter::Gen6Base model_;

  // Recognizes character ch rendered at em with recognizer rec.
  int recognize(orec_t *rec, char ch, int em, uint16_t *codes, uint16_t *scores) {
    builder::Glyph g;
    EXPECT_TRUE(font_->render(static_cast<uint32_t>(ch), em, g));
    const orec_image_t image = g.image();
    const orec_rect_t rect = {0, 0, g.width, g.height};
    return orec_recognition(rec, &image, &rect, codes, scores, 8);
  }
};

TEST_F(GlyphEndToEnd, OtherSizesComeOutFirst) {
  testutil::LeakCheck leaks;
  for (int em : {30, 44, 64}) {
    for (char ch : kChars) {
      builder::Glyph g;
      ASSERT_TRUE(font_->render(static_cast<uint32_t>(ch), em, g));
      const orec_image_t image = g.image();
      const orec_rect_t rect = {0, 0, g.width, g.height};
      uint16_t codes[8], scores[8];
      ASSERT_EQ(orec_recognition(setup_->rec, &image, &rect, codes, scores, 8), 0) << ch << em;
      EXPECT_EQ(codes[0], static_cast<uint16_t>(ch)) << "size " << em << ", best " << char(codes[0]);
      EXPECT_GE(scores[0], 8000) << ch << " at " << em;
      EXPECT_GT(scores[0], scores[7]) << ch << " at " << em;

      // The same glyph in a generous margin, through the sub-rectangle call.
      const builder::Glyph padded = builder::pad(g, 9);
      const orec_image_t pimage = padded.image();
      const orec_rect_t prect = {0, 0, padded.width, padded.height};
      uint16_t more_codes[8], more_scores[8];
      ASSERT_EQ(orec_recognition_more(setup_->rec, &pimage, &prect, more_codes, more_scores, 0,
                                      nullptr, 8),
                0);
      EXPECT_EQ(more_codes[0], codes[0]) << ch << " at " << em;
      EXPECT_EQ(more_scores[0], scores[0]) << ch << " at " << em;
    }
  }
}

TEST_F(GlyphEndToEnd, RestrictionToDigitsAnswersOnlyDigits) {
  const std::string digits = "0123456789";
  std::vector<uint16_t> allowed(digits.begin(), digits.end());
  ASSERT_EQ(orec_restrict_set(setup_->rec, allowed.data(), static_cast<int32_t>(allowed.size())), 0);
  uint16_t codes[8], scores[8];
  ASSERT_EQ(recognize(setup_->rec, 'A', 40, codes, scores), 0);
  for (uint16_t c : codes) EXPECT_TRUE(c == 0 || (c >= '0' && c <= '9')) << char(c);
  ASSERT_EQ(recognize(setup_->rec, '7', 40, codes, scores), 0);
  EXPECT_EQ(codes[0], '7');
  ASSERT_EQ(orec_restrict_reset(setup_->rec), 0);
  ASSERT_EQ(recognize(setup_->rec, 'A', 40, codes, scores), 0);
  EXPECT_EQ(codes[0], 'A');
}

TEST_F(GlyphEndToEnd, UserSampleIsRecognizedAndSurvivesASaveAndReload) {
  testutil::LeakCheck leaks;
  // An empty user dictionary that fits the base dictionary.
  dicwriter::UserDict u;
  u.generation = 6;
  u.capacity = 4;
  u.raw_dim = model_.raw_dim;
  u.proj_dim = model_.proj_dim;
  u.axis_count = model_.axis_count;
  u.method = model_.fine_method;
  const std::string path = testutil::write_temp("glyph-user.dic", dicwriter::write_user(u));
  odic_user_t *user = odic_user_new(path.c_str(), 1);
  ASSERT_NE(user, nullptr);

  // 'Z' is not in the base dictionary: teach it from one rendering.
  builder::Glyph z;
  ASSERT_TRUE(font_->render('Z', 48, z));
  const builder::Glyph padded = builder::pad(z, 5);
  const orec_image_t image = padded.image();
  orec_rect_t rect = {0, 0, padded.width, padded.height};
  ASSERT_EQ(odic_user_add(setup_->base, user, &image, &rect, 'Z'), 0);
  EXPECT_EQ(rect.width, z.width);
  ASSERT_EQ(odic_user_save(user, path.c_str()), 0);
  ASSERT_EQ(odic_user_delete(user), 0);

  // Reloaded read-only, the sample is recognized at another size.
  user = odic_user_new(path.c_str(), 0);
  ASSERT_NE(user, nullptr);
  ASSERT_EQ(odic_user_num(user), 1);
  orec_t *rec = orec_new(setup_->base, user);
  ASSERT_NE(rec, nullptr);
  uint16_t codes[8], scores[8];
  ASSERT_EQ(recognize(rec, 'Z', 40, codes, scores), 0);
  EXPECT_EQ(codes[0], 'Z');
  ASSERT_EQ(recognize(rec, 'A', 40, codes, scores), 0);
  EXPECT_EQ(codes[0], 'A');
  EXPECT_EQ(orec_delete(rec), 0);
  EXPECT_EQ(odic_user_delete(user), 0);
}

TEST_F(GlyphEndToEnd, BigramReRankingChangesTheOrder) {
  // An 'H' and its runner-up, scored as a close call, followed by 'X': the
  // runner-up's pair with 'X' weighs far more than H's, so it moves to the top.
  uint16_t codes[8], scores[8];
  ASSERT_EQ(recognize(setup_->rec, 'H', 40, codes, scores), 0);
  ASSERT_EQ(codes[0], 'H');
  ASSERT_NE(codes[1], 0);
  const uint16_t runner_up = codes[1];
  uint16_t pair_codes[2] = {codes[0], codes[1]};
  uint16_t pair_scores[2] = {9500, 9400};
  ASSERT_EQ(orec_freq2(setup_->rec, pair_codes, pair_scores, 2, 0, 'X'), 0);
  EXPECT_EQ(pair_codes[0], runner_up);
  EXPECT_EQ(pair_scores[0], 10000);
  EXPECT_EQ(pair_codes[1], 'H');
  EXPECT_EQ(pair_scores[1], 9510);

  // A clear win is left alone: 10000 against 9000 is not a close call.
  uint16_t clear_codes[2] = {codes[0], codes[1]};
  uint16_t clear_scores[2] = {10000, 9000};
  ASSERT_EQ(orec_freq2(setup_->rec, clear_codes, clear_scores, 2, 0, 'X'), 0);
  EXPECT_EQ(clear_codes[0], 'H');
}

}  // namespace
