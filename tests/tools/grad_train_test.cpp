// Training a small gradient dictionary end to end: it loads through the
// engine, recognizes the digits of a font it never saw, scores its correct
// answers, and the same inputs give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/test_util.h"
#include "dic/base.h"
#include "samples.h"
#include "train_digits.h"
#include "train_grad.h"

namespace {

using namespace builder;

// Digits with handwriting-like copies.
std::vector<Sample> digits(const std::string &file, std::vector<int> sizes, int degraded) {
  return testtrain::glyphs(file, U"0123456789", std::move(sizes), degraded, DegradeOptions::handwriting());
}

struct Trained {
  dicwriter::GradBase model;
  GradReport report;
};

// Digits of DejaVu Sans and Sans Bold with handwriting-like copies,
// choices made on DejaVu Sans Condensed.
Trained train_digits(const GradOptions &opt) {
  std::vector<Sample> train = digits("DejaVuSans.ttf", {24, 32, 48}, 8);
  std::vector<Sample> bold = digits("DejaVuSans-Bold.ttf", {24, 32, 48}, 8);
  train.insert(train.end(), bold.begin(), bold.end());
  Trained t;
  std::string err;
  EXPECT_TRUE(train_grad(train, digits("DejaVuSansCondensed.ttf", {28, 40}, 3), opt, t.model, err, &t.report))
      << err;
  return t;
}

TEST(GradTrain, DictionaryRecognizesAnotherFontsDigits) {
  GradOptions opt;
  opt.subclasses = 2;
  Trained t = train_digits(opt);
  EXPECT_EQ(t.report.characters, 10);
  EXPECT_EQ(t.model.codes.size(), static_cast<size_t>(t.report.classes));
  EXPECT_EQ(std::set<uint16_t>(t.model.codes.begin(), t.model.codes.end()).size(), 10u);
  EXPECT_EQ(t.report.survival, 1.0);  // at most 15 classes: all pass
  EXPECT_EQ(t.model.score_code, 'p');
  EXPECT_LT(t.report.full_distance, t.report.zero_distance);
  // Every eigen-weight below 1 keeps the log argument above 1.
  for (const auto &k : t.model.classes)
    for (double w : k.weights) EXPECT_TRUE(w >= 0 && w < 1) << w;

  const std::string path = testutil::write_temp("hw.dic", dicwriter::write_grad(t.model));
  odic_base_t *base = odic_base_new(path.c_str());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->language, 7);
  EXPECT_EQ(odic_base_num(base), t.report.classes);
  orec_t *rec = orec_new(base, nullptr);
  ASSERT_NE(rec, nullptr);
  // Serif digits: a design that neither training nor the choices saw.
  const std::vector<Sample> test = digits("DejaVuSerif.ttf", {28, 40, 56}, 0);
  ASSERT_EQ(test.size(), 30u);
  size_t right = 0, scored = 0;
  for (const Sample &s : test) {
    const orec_image_t im = s.glyph.image();
    const orec_rect_t r{0, 0, s.glyph.width, s.glyph.height};
    uint16_t codes[8], scores[8];
    ASSERT_EQ(orec_recognition(rec, &im, &r, codes, scores, 8), 0);
    for (int i = 1; i < 8; ++i) EXPECT_LE(scores[i], scores[i - 1]);
    if (codes[0] == s.codepoint) {
      ++right;
      if (scores[0] > 0) ++scored;
    }
  }
  EXPECT_GE(right, 27u);
  EXPECT_GE(scored, right * 3 / 4);
  EXPECT_EQ(orec_delete(rec), 0);
  EXPECT_EQ(odic_base_delete(base), 0);
}

TEST(GradTrain, SameInputsGiveTheSameBytesInBothGenerations) {
  GradOptions opt;
  opt.residual_factors = {1.0};
  opt.bias_factors = {0.0, 1.0};
  const dicwriter::Bytes a = dicwriter::write_grad(train_digits(opt).model);
  EXPECT_EQ(a, dicwriter::write_grad(train_digits(opt).model));

  opt.generation = 2;
  Trained t2 = train_digits(opt);
  const dicwriter::Bytes b = dicwriter::write_grad(t2.model);
  // Generation 2: no trailer, the fixed scores of the format.
  EXPECT_EQ(b.size(), 32 + 4 + dicwriter::kGradProjectionBytes + 8 + t2.model.codes.size() * (2 + dicwriter::kGradClassBytes));
  odic_base_t *base = odic_base_new(testutil::write_temp("hw2.dic", b).c_str());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->generation, 2);
  EXPECT_EQ(odic_base_delete(base), 0);
}

TEST(GradTrain, FullyPooledCovarianceGivesEveryClassTheSameShape) {
  // With the whole pooled covariance every class has the same eigenvalues:
  // the same eigen-weights and, relative to the lowest, no bias.
  GradOptions opt;
  opt.subclasses = 2;
  opt.pool = 1.0;
  opt.bias_factors = {1.0};
  const Trained t = train_digits(opt);
  ASSERT_GE(t.model.classes.size(), 10u);
  const auto &first = t.model.classes[0];
  for (const auto &k : t.model.classes) {
    EXPECT_EQ(k.second, 0.0);
    for (size_t e = 0; e < k.weights.size(); ++e) EXPECT_NEAR(k.weights[e], first.weights[e], 1e-9);
  }
  // Without pooling the classes differ.
  opt.pool = 0.0;
  const Trained plain = train_digits(opt);
  double spread = 0;
  for (const auto &k : plain.model.classes) spread = std::max(spread, k.second);
  EXPECT_GT(spread, 0.0);
}

TEST(GradTrain, RefusesBadInput) {
  std::string err;
  dicwriter::GradBase out;
  GradOptions opt;
  const std::vector<Sample> some = digits("DejaVuSans.ttf", {32}, 0);
  EXPECT_FALSE(train_grad({}, some, opt, out, err));
  opt.tag = "XX";
  EXPECT_FALSE(train_grad(some, {}, opt, out, err));
  opt = GradOptions{};
  opt.generation = 4;
  EXPECT_FALSE(train_grad(some, {}, opt, out, err));
  opt = GradOptions{};
  opt.residual_factors = {0.0};
  EXPECT_FALSE(train_grad(some, {}, opt, out, err));
  opt = GradOptions{};
  opt.pool = 1.5;
  EXPECT_FALSE(train_grad(some, {}, opt, out, err));

  // Glyphs that the pipeline refuses give no features.
  GradExtractor ex;
  ASSERT_TRUE(ex.ok());
  float f[392];
  Glyph tiny = Glyph::blank(3, 3);
  tiny.set(1, 1);
  EXPECT_FALSE(ex.extract(tiny, f));
  EXPECT_FALSE(ex.extract(Glyph::blank(0, 0), f));
  EXPECT_TRUE(ex.extract(some[0].glyph, f));
}

}  // namespace
