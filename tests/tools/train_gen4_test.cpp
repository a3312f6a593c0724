// Training generation-4 general dictionaries: a small run whose file loads
// in the generation-3/4 layout and recognizes another font's digits.
#include <gtest/gtest.h>

#include "common/test_util.h"
#include "dic/base.h"
#include "rec/tighten.h"
#include "samples.h"
#include "train_gen4.h"

namespace {

using namespace builder;

std::vector<Sample> digits(const std::string &file, std::vector<int> sizes, int degraded) {
  FontSampleOptions o;
  for (uint32_t c = '0'; c <= '9'; ++c) o.codepoints.push_back(c);
  o.em_sizes = std::move(sizes);
  o.degraded = degraded;
  return render_samples({FontFace{"/usr/share/fonts/truetype/dejavu/" + file, 0, "DejaVu", ""}}, o);
}

TEST(TrainGen4, FileRecognizesAnotherFontsDigits) {
  std::vector<Sample> fit = digits("DejaVuSans.ttf", {20, 28, 40, 56}, 6);
  std::vector<Sample> bold = digits("DejaVuSans-Bold.ttf", {20, 28, 40, 56}, 6);
  fit.insert(fit.end(), bold.begin(), bold.end());
  TrainOptions opt;
  opt.method = '"';  // the format's '!' and shape are imposed
  opt.mesh = 7;
  dicwriter::Gen4Base model;
  std::string err;
  ASSERT_TRUE(train_gen4(fit, digits("DejaVuSansCondensed.ttf", {24, 36}, 3), opt, model, err)) << err;
  ASSERT_EQ(model.codes.size(), 10u);
  EXPECT_EQ(model.templates.size(), 10u * dicwriter::kGen34TemplateValues);

  const std::string path = testutil::write_temp("gen4-digits.dic", dicwriter::write_gen4(model));
  odic_base_t *base = odic_base_new(path.c_str());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->generation, 4);
  EXPECT_EQ(odic_base_num(base), 10);
  orec_t *rec = orec_new(base, nullptr);
  ASSERT_NE(rec, nullptr);
  const std::vector<Sample> serif = digits("DejaVuSerif.ttf", {24, 32, 48, 72}, 0);
  size_t right = 0;
  for (const Sample &s : serif) {
    orec_image_t im = s.glyph.image();
    orec_rect_t r{0, 0, s.glyph.width, s.glyph.height};
    ASSERT_EQ(orec_tighten(&im, &r), 0);
    uint16_t codes[8], scores[8];
    ASSERT_EQ(orec_recognition(rec, &im, &r, codes, scores, 8), 0);
    if (codes[0] == s.codepoint) ++right;
    EXPECT_GE(scores[0], scores[1]);
  }
  EXPECT_GE(right, serif.size() * 8 / 10);
  EXPECT_EQ(orec_delete(rec), 0);
  EXPECT_EQ(odic_base_delete(base), 0);
}

}  // namespace
