// Characters split into several classes that share a code: the code table
// stays ascending, the dictionary still names the right character, and the
// bigram tables give every class of a code the same weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/test_util.h"
#include "samples.h"
#include "train_digits.h"
#include "train.h"

namespace {

using namespace builder;

std::vector<Sample> digit_samples(const std::string &file, std::vector<int> sizes, int degraded) {
  return testtrain::digits(file, std::move(sizes), degraded);
}

TEST(BuilderSubclass, SplitCharactersKeepTheirCodesAndAreRecognized) {
  // Regular and bold strokes: two designs of every digit.
  std::vector<Sample> train = digit_samples("DejaVuSans.ttf", {20, 28, 40, 56}, 4);
  std::vector<Sample> bold = digit_samples("DejaVuSans-Bold.ttf", {20, 28, 40, 56}, 4);
  train.insert(train.end(), bold.begin(), bold.end());
  std::vector<Sample> val = digit_samples("DejaVuSansCondensed.ttf", {24, 36}, 2);
  TrainOptions opt;
  opt.numeral = true;
  opt.mesh = 6;
  opt.proj_dim = 24;
  opt.axis_count = 4;
  opt.subclasses = 3;
  opt.subclass_share = 0.2;
  dicwriter::Gen6Base model;
  TrainReport report;
  std::string err;
  ASSERT_TRUE(train_gen6(train, val, opt, model, err, &report)) << err;
  const std::vector<uint16_t> &codes = model.codes;
  EXPECT_GT(codes.size(), 10u);
  EXPECT_LE(codes.size(), 30u);
  EXPECT_EQ(report.classes, static_cast<int>(codes.size()));
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  for (uint16_t c = '0'; c <= '9'; ++c) EXPECT_NE(std::find(codes.begin(), codes.end(), c), codes.end()) << c;

  std::string path = testutil::write_temp("split.dic", dicwriter::write_gen6(model));
  odic_base_t *base = odic_base_new(path.c_str());
  ASSERT_NE(base, nullptr);
  orec_t *rec = orec_new(base, nullptr);
  ASSERT_NE(rec, nullptr);
  size_t right = 0;
  std::vector<Sample> serif = digit_samples("DejaVuSerif.ttf", {24, 32, 48}, 0);
  for (const Sample &s : serif) {
    orec_image_t im = s.glyph.image();
    orec_rect_t r{0, 0, s.glyph.width, s.glyph.height};
    uint16_t out[8], scores[8];
    ASSERT_EQ(orec_recognition(rec, &im, &r, out, scores, 8), 0);
    right += out[0] == s.codepoint;
  }
  EXPECT_GE(static_cast<double>(right) / serif.size(), 0.9);
  orec_delete(rec);
  odic_base_delete(base);
}

TEST(BuilderSubclass, BigramListsNameEveryClassOfACode) {
  std::string words = testutil::temp_path("split-words.txt");
  std::ofstream(words) << "10 12 12\n01\n";
  // Classes 1 and 2 both carry '1'.
  std::vector<uint16_t> codes = {'0', '1', '1', '2'};
  dicwriter::Bigram b;
  std::string err;
  ASSERT_TRUE(build_bigrams(words, "BET", codes, b, err)) << err;
  // '0' is followed by '1' (both its classes); each class of '1' by '0' and '2'.
  EXPECT_EQ(b.counts, (std::vector<uint16_t>{2, 2, 2, 0}));
  EXPECT_EQ(b.offsets, (std::vector<uint32_t>{0, 2, 4, 6}));
  ASSERT_EQ(b.pairs.size(), 6u);
  EXPECT_EQ(b.pairs[0].first, 1);
  EXPECT_EQ(b.pairs[1].first, 2);
  EXPECT_EQ(b.pairs[0].second, b.pairs[1].second);
  for (size_t k = 0; k < 2; ++k) EXPECT_EQ(b.pairs[2 + k], b.pairs[4 + k]);
  EXPECT_EQ(b.pairs[2].first, 0);
  EXPECT_EQ(b.pairs[3].first, 3);
  EXPECT_EQ(b.pairs[3].second, 2000);  // '1' '2' is the most frequent pair
  EXPECT_LT(b.pairs[2].second, 2000);
}

}  // namespace
