// Training generation-4 general dictionaries: a small run whose file loads
// in the generation-3/4 layout and recognizes another font's digits.
#include <gtest/gtest.h>

#include "common/test_util.h"
#include "dic/base.h"
#include "samples.h"
#include "train_digits.h"
#include "train_gen4.h"

namespace {

using namespace builder;

using testtrain::digits;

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
  // The built-in score line of the format: no claim on the scores.
  testtrain::expect_serif_digits(rec, 8, 0);
  EXPECT_EQ(orec_delete(rec), 0);
  EXPECT_EQ(odic_base_delete(base), 0);
}

}  // namespace
