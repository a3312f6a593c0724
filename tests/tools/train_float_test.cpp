// Training dictionaries of method '#' (generation 6 and the generation-4
// numeral dictionary): a small run whose file loads and recognizes another
// font's digits with high scores, through the library and (generation 6)
// through the command line; the same bytes for the same inputs; refused
// inputs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/test_util.h"
#include "dic/base.h"
#include "rec/tighten.h"
#include "samples.h"
#include "tools/train_digits.h"
#include "train_float.h"

namespace {

using namespace builder;

using testtrain::check_digits;
using testtrain::expect_serif_digits;
using testtrain::fit_digits;

using Trained = testtrain::Trained<dicwriter::Gen6Base, FloatReport>;

// The lambda lets train_digits deduce a callable and pass its arguments on unchanged in order.
// Each glyph gets 6 degraded copies. A failed run is recorded there but still returned, so callers
// must check ok before they use the model.
Trained train(const FloatOptions &opt) {
  return testtrain::train_digits<dicwriter::Gen6Base, FloatReport>(
      [](auto &&...a) { return train_float(a...); }, opt, 6);
}

// One noise factor and one tail keep the run short. The num4 factors serve train_num4, which
// refuses an empty list, so they are set here for both kinds of training.
FloatOptions small_options() {
  FloatOptions opt;
  opt.axis_count = 8;
  opt.num4_noise_factors = {2, 8};
  opt.noise_factors = {1.0};
  opt.tails = {1000};
  opt.numeral = true;
  return opt;
}

TEST(TrainFloat, FileRecognizesAnotherFontsDigitsWithHighScores) {
  Trained t = train(small_options());
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.report.classes, 10);
  // These options ask for no subclasses, so ten digits give ten templates. The codes are in
  // ascending order, which is why '0' is first and '9' last.
  ASSERT_EQ(t.model.float_templates.size(), 10u);
  EXPECT_EQ(t.model.codes.front(), '0');
  EXPECT_EQ(t.model.codes.back(), '9');
  // Without a projection the features go in as they are, so both dimensions must agree.
  EXPECT_EQ(t.model.raw_dim, t.model.proj_dim);
  EXPECT_FALSE(t.model.projection.has_value());

  const std::string path = testutil::write_temp("float-digits.dic", dicwriter::write_gen6(t.model));
  odic_base_t *base = odic_base_new(path.c_str());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->generation, 6);
  // 0x23 is the character '#', the method's name in the file.
  EXPECT_EQ(base->fine_method, 0x23);
  EXPECT_EQ(odic_base_num(base), 10);
  orec_t *rec = orec_new(base, nullptr);
  ASSERT_NE(rec, nullptr);

    // The helper wants 9 in 10 right and 7 in 10 with a score of 5000 or more: of 40 glyphs, 36
    // and 28. An ASSERT that fails inside it leaves the helper only, so the deletes below still
    // run.
    expect_serif_digits(rec);
  EXPECT_GE(t.report.top1, 0.95);
  EXPECT_GE(t.report.own_high, 0.8);
  // The recognizer was made from the base, so it goes first.
  EXPECT_EQ(orec_delete(rec), 0);
  EXPECT_EQ(odic_base_delete(base), 0);

#ifdef TARNWICK_CLI_PATH
  // The command line reaches the dictionary through the whole-rectangle
  // recognition (the sub-rectangle one has no float buffer).
  const std::string out = testutil::temp_path("float-digits.out");
  // Errors are sent to the same file as the output, so a failed run shows its message in the
  // assertion.
  const std::string cmd = std::string("'") + TARNWICK_CLI_PATH + "' recognize -d '" + path +
                          "' --tsv -n 2 '" + TARNWICK_SOURCE_DIR + "/examples/samples/digit-3.pbm' >'" +
                          out + "' 2>&1";
  // std::system returns a wait status and not the exit code, so it has to be taken apart with the
  // W macros below.
  const int st = std::system(cmd.c_str());
  std::ifstream f(out);
  std::stringstream text;
  text << f.rdbuf();
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << text.str();
  // U+0033 is '3', the digit in the sample image. The tab and the colon around it pin the code to
  // the start of a result column.
  EXPECT_NE(text.str().find("\tU+0033:"), std::string::npos) << text.str();
#endif
}

TEST(TrainFloat, Generation4NumeralFileRecognizesAnotherFontsDigits) {
  std::vector<Sample> fit = fit_digits(6);
  dicwriter::Num4Base model;
  FloatReport report;
  std::string err;
  ASSERT_TRUE(train_num4(fit, check_digits(), small_options(), model,
                         err, &report))
      << err;
  EXPECT_EQ(report.classes, 10);
  EXPECT_GE(report.top1, 0.95);
  const dicwriter::Bytes bytes = dicwriter::write_num4(model);
  // The second run fills a fresh model, so nothing carries over from the first, and it leaves out
  // the optional report. Equal bytes then show that the training depends on its inputs alone.
  const dicwriter::Bytes again = [&] {
    dicwriter::Num4Base m2;
    EXPECT_TRUE(train_num4(fit, check_digits(), small_options(), m2, err));
    return dicwriter::write_num4(m2);
  }();
  EXPECT_EQ(bytes, again);

  const std::string path = testutil::write_temp("float-digits4.dic", bytes);
  odic_base_t *base = odic_base_new(path.c_str());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->generation, 4);
  EXPECT_EQ(base->language, 4);
  EXPECT_EQ(base->fine_method, 0x23);
  orec_t *rec = orec_new(base, nullptr);
  ASSERT_NE(rec, nullptr);
  expect_serif_digits(rec);
  EXPECT_EQ(orec_delete(rec), 0);
  EXPECT_EQ(odic_base_delete(base), 0);

  FloatOptions none = small_options();
  // The samples are the ones that trained well above, so the empty list is what causes the
  // refusal.
  none.num4_noise_factors = {};
  EXPECT_FALSE(train_num4(fit, {}, none, model, err));
}

TEST(TrainFloat, DesignsAndTheSameBytesForTheSameInputs) {
  FloatOptions opt = small_options();
  opt.subclasses = 2;
  opt.subclass_share = 0.2;
  // True is the only choice offered, so the report must come back with it.
  opt.mean_axis = {true};
  Trained a = train(opt), b = train(opt);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_TRUE(a.report.mean_axis);
  // Splitting may give a digit more than one class, so ten is a lower bound here.
  EXPECT_GE(a.report.classes, 10);
  EXPECT_EQ(a.model.codes.size(), a.model.float_templates.size());
  // Neighbours may be equal, because subclasses of one digit share its code: '8', '8', '9' is in
  // order.
  for (size_t i = 1; i < a.model.codes.size(); ++i) EXPECT_LE(a.model.codes[i - 1], a.model.codes[i]);
  EXPECT_EQ(dicwriter::write_gen6(a.model), dicwriter::write_gen6(b.model));
}

TEST(TrainFloat, BadOptionsAndSamplesAreRefused) {
  const testtrain::RefusedSamples refused = testtrain::refused_samples();
  const std::vector<Sample> &some = refused.some, &wide = refused.wide, &lone = refused.lone;
  struct Case {
    const char *what;
    std::vector<Sample> train;
    FloatOptions opt;
  };
  // Each of these differs from the default options in one field, so a refusal can be put down to
  // that field.
  FloatOptions axes, noise, tail, targets;
  axes.axis_count = 0;
  noise.noise_factors = {0.0};
  tail.tails = {};
  // The two targets must differ; here they are made equal whatever the default median is.
  targets.tail_target = targets.median_target;
  // The first four cases pair valid samples with bad options, the last three bad samples with
  // default options: none at all, code 0x1F600 that does not fit 16 bits, and an 'x' with a single
  // sample.
  const std::vector<Case> cases = {{"axes", some, axes},       {"noise", some, noise},
                                   {"tail", some, tail},       {"targets", some, targets},
                                   {"no samples", {}, {}},     {"wide code", wide, {}},
                                   {"one sample", lone, {}}};
  for (const Case &c : cases) {
    // Model and message are new for each case, so a message left by an earlier refusal cannot
    // satisfy the check.
    dicwriter::Gen6Base out;
    std::string err;
    EXPECT_FALSE(train_float(c.train, {}, c.opt, out, err)) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
  }
}

}  // namespace
