// Calibration with ambiguity groups and tuned class biases.
#include <gtest/gtest.h>

#include "common/test_util.h"
#include "samples.h"
#include "train.h"
#include "train_digits.h"

namespace {

using namespace builder;

std::vector<Sample> glyphs(const std::string &file, std::vector<int> sizes, int degraded) {
  return testtrain::glyphs(file, U"0123456789OoIl|", std::move(sizes), degraded);
}

struct Outcome {
  bool ok = false;
  std::string error;
  dicwriter::Gen6Base model;
  TrainReport report;
};

// Trains on the regular and bold Sans faces and validates on the monospaced one, so the report's
// figures come from a face that is not among the training samples. A failure is handed back in ok
// and error instead of being asserted here, which lets the refusal test use the same helper.
Outcome train(const TrainOptions &opt) {
  std::vector<Sample> t = glyphs("DejaVuSans.ttf", {20, 28, 40}, 4);
  std::vector<Sample> bold = glyphs("DejaVuSans-Bold.ttf", {20, 28, 40}, 4);
  t.insert(t.end(), bold.begin(), bold.end());
  std::vector<Sample> v = glyphs("DejaVuSansMono.ttf", {24, 36}, 4);
  Outcome r;
  r.ok = train_gen6(t, v, opt, r.model, r.error, &r.report);
  return r;
}

std::string text_file(const std::string &name, const std::string &text) {
  return testutil::write_temp(name, dicwriter::Bytes(text.begin(), text.end()));
}

TrainOptions small() {
  TrainOptions o;
  o.mesh = 5;
  o.proj_dim = 24;
  o.axis_count = 4;
  return o;
}

TEST(BuilderBias, TuningNeverLosesOnItsSamplesAndIsDeterministic) {
  // Two groups of look-alikes from the glyph set, one per line with spaces between the characters;
  // the first line is a comment the parser has to skip.
  std::string groups = text_file("groups.txt", "# comment\n0 O o\n1 l I |\n");
  TrainOptions plain = small();
  plain.groups_path = groups;
  TrainOptions tuned = plain;
  tuned.learn_biases = true;
  // a and b differ only in learn_biases, which isolates the effect of tuning; b and c have
  // identical options, so their written bytes must match.
  Outcome a = train(plain), b = train(tuned), c = train(tuned);
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(b.ok) << b.error;
  ASSERT_TRUE(c.ok) << c.error;
  // Each accepted shift gains samples; the figures are on the tuning samples.
  EXPECT_GE(b.report.top1_groups, a.report.top1_groups);
  EXPECT_GE(a.report.top1_groups, a.report.top1);  // grouped counting only adds right answers
  // Tuning may end without an accepted shift, and then nothing is required of the optional.
  // Otherwise it must hold one bias per class code.
  if (b.report.learned_biases > 0) {
    ASSERT_TRUE(b.model.biases.has_value());
    EXPECT_EQ(b.model.biases->size(), b.model.codes.size());
  }
  EXPECT_EQ(dicwriter::write_gen6(b.model), dicwriter::write_gen6(c.model));
}

TEST(BuilderBias, BadGroupFilesAreRefused) {
  TrainOptions o = small();
  o.groups_path = "/nonexistent/groups.txt";
  Outcome r = train(o);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cannot open"), std::string::npos) << r.error;
  // This file opens, but "Oo" puts two characters in one field, so the refusal has to come from
  // parsing.
  o.groups_path = text_file("groups-bad.txt", "0 Oo\n");
  r = train(o);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("not one character"), std::string::npos) << r.error;
}

}  // namespace
