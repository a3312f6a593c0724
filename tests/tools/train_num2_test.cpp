// Training generation-2 numeral dictionaries (method '$'): a small run whose
// memory image recognizes another font's digits with high scores, the same
// bytes for the same inputs, and refused inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "num2_writer.h"
#include "rec/tighten.h"
#include "samples.h"
#include "tools/train_digits.h"
#include "train_num2.h"

namespace {

using namespace builder;

using testtrain::expect_serif_digits;

using Trained = testtrain::Trained<dicwriter::Num2Base, Num2Report>;

Trained train(const Num2Options &opt) {
  return testtrain::train_digits<dicwriter::Num2Base, Num2Report>(
      [](auto &&...a) { return train_num2(a...); }, opt, 8);
}

TEST(TrainNum2, MemoryImageRecognizesAnotherFontsDigitsWithHighScores) {
  Num2Options opt;
  opt.subclasses = 2;
  opt.subclass_min = 40;
  Trained t = train(opt);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.report.characters, 10);
  ASSERT_GE(t.model.classes.size(), 10u);
  EXPECT_EQ(static_cast<int>(t.model.classes.size()), t.report.classes);
  // Every character keeps at least one class, classes in code order.
  for (size_t i = 1; i < t.model.classes.size(); ++i)
    EXPECT_LE(t.model.classes[i - 1].code, t.model.classes[i].code);
  EXPECT_EQ(t.model.classes.front().code, '0');
  EXPECT_EQ(t.model.classes.back().code, '9');

  // A heap copy of the file bytes, released right after loading.
  const dicwriter::Bytes bytes = dicwriter::write_num2(t.model);
  auto image = std::make_unique<unsigned char[]>(bytes.size());
  std::memcpy(image.get(), bytes.data(), bytes.size());
  odic_base_t *base = odic_base_mem_new(image.get());
  image.reset();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(odic_base_num(base), t.report.classes);
  orec_t *rec = orec_new(base, nullptr);
  ASSERT_NE(rec, nullptr);

  // Serif digits, a design the training never saw.
  expect_serif_digits(rec);
  // The calibration put the own class's distances into the scoring band.
  EXPECT_GE(t.report.own_nonzero, 0.9);
  EXPECT_GE(t.report.top1, 0.95);
  EXPECT_EQ(orec_delete(rec), 0);
  EXPECT_EQ(odic_base_delete(base), 0);
}

TEST(TrainNum2, SameInputsGiveTheSameBytes) {
  Num2Options opt;
  opt.subclasses = 3;
  opt.subclass_min = 30;
  Trained a = train(opt), b = train(opt);
  EXPECT_EQ(dicwriter::write_num2(a.model), dicwriter::write_num2(b.model));
}

TEST(TrainNum2, BadOptionsAndSamplesAreRefused) {
  const testtrain::RefusedSamples refused = testtrain::refused_samples();
  const std::vector<Sample> &some = refused.some, &wide = refused.wide, &lone = refused.lone;
  struct Case {
    const char *what;
    std::vector<Sample> train;
    Num2Options opt;
  };
  Num2Options axes, subclasses, spread;
  axes.axis_count = 11;
  subclasses.subclasses = 0;
  spread.spread = -1;
  const std::vector<Case> cases = {{"axes", some, axes},         {"subclasses", some, subclasses},
                                   {"spread", some, spread},     {"no samples", {}, {}},
                                   {"wide code", wide, {}},       {"one sample", lone, {}}};
  for (const Case &c : cases) {
    dicwriter::Num2Base out;
    std::string err;
    EXPECT_FALSE(train_num2(c.train, {}, c.opt, out, err)) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
  }
}

}  // namespace
