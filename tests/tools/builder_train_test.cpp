// Training a small dictionary end to end: it loads, recognizes another
// font's digits, and the same inputs give the same bytes.
#include <gtest/gtest.h>

#include <fstream>

#include "common/test_util.h"
#include "samples.h"
#include "train_digits.h"
#include "train.h"

namespace {

using namespace builder;

using testtrain::digits;

// Keeps the model together with its training report, so one training run serves both the checks on
// the dictionary and those on the training figures.
struct Trained {
  dicwriter::Gen6Base model;
  TrainReport report;
};

// Digits of DejaVu Sans and Sans Bold (with degraded variants), validated on
// DejaVu Sans Condensed.
Trained train_digits(TrainOptions opt) {
  std::vector<Sample> train = digits("DejaVuSans.ttf", {20, 28, 40, 56}, 6);
  std::vector<Sample> bold = digits("DejaVuSans-Bold.ttf", {20, 28, 40, 56}, 6);
  train.insert(train.end(), bold.begin(), bold.end());
  std::vector<Sample> val = digits("DejaVuSansCondensed.ttf", {24, 36}, 2);
  Trained t;
  std::string err;
  // An ASSERT macro can't be used here because the function returns a value. After a failed
  // training the test goes on with whatever the model then holds.
  EXPECT_TRUE(train_gen6(train, val, opt, t.model, err, &t.report)) << err;
  return t;
}

// Returns the share of samples whose first candidate is the right character. It also lowers
// *first_score to the smallest top score among the right answers, so the caller must set that to a
// high value first; it stays unchanged if none is right. The samples must not be empty, since
// their number is the divisor.
double recognize_rate(const std::string &path, const std::vector<Sample> &samples, uint16_t *first_score) {
  odic_base_t *base = odic_base_new(path.c_str());
  EXPECT_NE(base, nullptr);
  // EXPECT_NE doesn't stop the function, so this return keeps a null base from being used. The
  // rate of 0 then fails the caller's 0.9 bound too.
  if (!base) return 0;
  orec_t *rec = orec_new(base, nullptr);
  EXPECT_NE(rec, nullptr);
  size_t right = 0;
  for (const Sample &s : samples) {
    orec_image_t im = s.glyph.image();
    orec_rect_t r{0, 0, s.glyph.width, s.glyph.height};
    uint16_t codes[8], scores[8];
    EXPECT_EQ(orec_recognition(rec, &im, &r, codes, scores, 8), 0);
    // Comparing a dictionary code with a code point works because the samples are ASCII digits,
    // whose codes here equal their code points.
    if (codes[0] == s.codepoint) {
      ++right;
      *first_score = std::min(*first_score, scores[0]);
    }
  }
  // The recognizer was created from the base, so it is released first.
  orec_delete(rec);
  odic_base_delete(base);
  return static_cast<double>(right) / samples.size();
}

TEST(BuilderTrain, NumeralDictionaryRecognizesAnotherFontsDigits) {
  for (int method : {'"', '!'}) {
    TrainOptions opt;
    opt.numeral = true;
    opt.method = method;
    opt.mesh = 6;
    opt.proj_dim = 24;
    opt.axis_count = 4;
    Trained t = train_digits(opt);
    EXPECT_TRUE(t.model.numeral);
    EXPECT_EQ(t.model.codes, (std::vector<uint16_t>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    EXPECT_EQ(t.report.proj_dim, 24);
    EXPECT_GE(t.report.survival, 0.99);
    std::string path = testutil::write_temp("digits.dic", dicwriter::write_gen6(t.model));
    // Serif digits: a design the training never saw.
    uint16_t lowest = 10000;
    // If nothing were recognized, lowest would stay at 10000 and pass its own check; the bound on
    // the rate catches that case.
    double rate = recognize_rate(path, digits("DejaVuSerif.ttf", {24, 32, 48}, 0), &lowest);
    EXPECT_GE(rate, 0.9) << "method " << static_cast<char>(method);
    EXPECT_GT(lowest, 0);
  }
}

TEST(BuilderTrain, SameInputsGiveTheSameBytes) {
  TrainOptions opt;
  opt.mesh = 5;
  opt.proj_dim = 16;
  opt.expansion = 'B';
  Trained a = train_digits(opt), b = train_digits(opt);
  // Comparing the written bytes of two separate trainings exposes any result that varies between
  // runs, in the model or in its writing.
  EXPECT_EQ(dicwriter::write_gen6(a.model), dicwriter::write_gen6(b.model));
  // Groups: every class's members are other valid classes.
  ASSERT_TRUE(a.model.expansion.has_value());
  const auto &e = *a.model.expansion;
  EXPECT_EQ(e.method, 'B');
  ASSERT_EQ(e.group_sizes.size(), 10u);
  // Members are class indices, so with ten digits they run from 0 to 9. The type is signed, hence
  // the lower bound.
  for (int16_t m : e.group_members) EXPECT_TRUE(m >= 0 && m < 10);
  std::string path = testutil::write_temp("groups.dic", dicwriter::write_gen6(a.model));
  uint16_t lowest = 10000;
  EXPECT_GE(recognize_rate(path, digits("DejaVuSansCondensed.ttf", {30}, 0), &lowest), 0.9);
}

TEST(BuilderTrain, BigramTablesFromAWordList) {
  std::string words = testutil::temp_path("words.txt");
  // Pairs don't cross spaces: otherwise "10 10" would add more 0->1 pairs. The lone 2 after the
  // space gives no pair.
  std::ofstream(words) << "10 10 10 01\n21x 2\n";
  dicwriter::Bigram b;
  std::string err;
  std::vector<uint16_t> codes = {'0', '1', '2'};
  ASSERT_TRUE(build_bigrams(words, "BET", codes, b, err)) << err;
  // Pairs: 1->0 three times, 0->1 once, 2->1 once ('x' is no class).
  EXPECT_EQ(b.counts, (std::vector<uint16_t>{1, 1, 1}));
  // Each offset is where a class's followers start in pairs: entry 0 is 0->1, entry 1 is 1->0 and
  // entry 2 is 2->1.
  EXPECT_EQ(b.offsets, (std::vector<uint32_t>{0, 1, 2}));
  ASSERT_EQ(b.pairs.size(), 3u);
  EXPECT_EQ(b.pairs[1].first, 0);
  EXPECT_EQ(b.pairs[1].second, 2000);  // the most frequent pair
  EXPECT_LT(b.pairs[0].second, 2000);
  // Both pairs occur once, so they must weigh the same.
  EXPECT_EQ(b.pairs[0].second, b.pairs[2].second);
  EXPECT_FALSE(build_bigrams(testutil::temp_path("nowords.txt"), "BET", codes, b, err));
}

TEST(BuilderTrain, BadOptionsAndSamplesAreRefused) {
  std::vector<Sample> s = digits("DejaVuSans.ttf", {24}, 0);
  dicwriter::Gen6Base out;
  std::string err;
  struct Case {
    TrainOptions opt;
    // A fragment the error must contain, which shows that the case was refused for its own reason
    // and not for another.
    const char *why;
  };
  // Each case changes a single option of these defaults.
  TrainOptions base;
  std::vector<Case> cases;
  {
    TrainOptions o = base;
    o.method = '#';
    cases.push_back({o, "fine method"});
  }
  {
    TrainOptions o = base;
    o.mesh = 8;
    cases.push_back({o, "no extractor"});
  }
  {
    TrainOptions o = base;
    o.tag = "XX";
    cases.push_back({o, "language"});
  }
  {
    TrainOptions o = base;
    o.tag = "JA";  // ASCII digits have no JIS X 0208 code as single bytes
    cases.push_back({o, "no code"});
  }
  {
    TrainOptions o = base;
    o.bigram_words = testutil::temp_path("absent-words.txt");
    cases.push_back({o, "cannot open"});
  }
  for (double trim : {-0.1, 0.5}) {
    TrainOptions o = base;
    o.mask_trim = trim;
    cases.push_back({o, "mask trim"});
  }
  // Both ends are tested: zero is refused as well as a share that is too large.
  for (double share : {0.0, 0.6}) {
    TrainOptions o = base;
    o.subclass_share = share;
    cases.push_back({o, "sub-class share"});
  }
  for (const Case &c : cases) {
    EXPECT_FALSE(train_gen6(s, {}, c.opt, out, err)) << c.why;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
  }
  EXPECT_FALSE(train_gen6({}, {}, base, out, err));
  std::vector<Sample> tiny = {Sample{'1', Glyph::blank(3, 3), "tiny"}};
  // One ink pixel keeps the glyph from being blank, so its size is what gets it refused.
  tiny[0].glyph.set(1, 1);
  EXPECT_FALSE(train_gen6(tiny, {}, base, out, err));
  EXPECT_NE(err.find("recognizable size"), std::string::npos) << err;
}

}  // namespace
