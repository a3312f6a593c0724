// Digit samples for the tiny training runs: sans and bold digits to train
// on, condensed ones to check against, and a check on serif digits, a design
// the training never saw.
#ifndef TARNWICK_TESTS_TOOLS_TRAIN_DIGITS_H
#define TARNWICK_TESTS_TOOLS_TRAIN_DIGITS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rec/tighten.h"
#include "samples.h"
#include "tarnwick.h"

namespace testtrain {

inline const std::string kFonts = "/usr/share/fonts/truetype/dejavu/";

// The characters of one font file at the given em sizes, with `degraded`
// copies of each made by `degrade`.
inline std::vector<builder::Sample> glyphs(const std::string &file, const std::u32string &chars,
                                           std::vector<int> sizes, int degraded,
                                           const builder::DegradeOptions &degrade = {}) {
  builder::FontSampleOptions o;
  for (uint32_t c : chars) o.codepoints.push_back(c);
  o.em_sizes = std::move(sizes);
  o.degraded = degraded;
  o.degrade = degrade;
  return builder::render_samples({builder::FontFace{kFonts + file, 0, "DejaVu", ""}}, o);
}

// The digits 0..9 of one font file at the given em sizes.
inline std::vector<builder::Sample> digits(const std::string &file, std::vector<int> sizes,
                                           int degraded) {
  return glyphs(file, U"0123456789", std::move(sizes), degraded);
}

// Sans and bold digits, the training set.
inline std::vector<builder::Sample> fit_digits(int degraded) {
  std::vector<builder::Sample> fit = digits("DejaVuSans.ttf", {20, 28, 40, 56}, degraded);
  std::vector<builder::Sample> bold = digits("DejaVuSans-Bold.ttf", {20, 28, 40, 56}, degraded);
  fit.insert(fit.end(), bold.begin(), bold.end());
  return fit;
}

// Condensed digits, the check set.
inline std::vector<builder::Sample> check_digits() {
  return digits("DejaVuSansCondensed.ttf", {24, 36}, 3);
}

// Samples to refuse: a valid set, the same with a code beyond 16 bits, and
// the same with a character that has one sample.
struct RefusedSamples {
  std::vector<builder::Sample> some, wide, lone;
};

inline RefusedSamples refused_samples() {
  RefusedSamples r;
  r.some = digits("DejaVuSans.ttf", {24, 32}, 1);
  r.wide = r.some;
  r.wide[0].codepoint = 0x1F600;
  r.lone = r.some;
  r.lone.push_back(r.lone[0]);
  r.lone.back().codepoint = 'x';  // a character with one sample
  return r;
}

// The outcome of a tiny training run.
template <class Model, class Report>
struct Trained {
  bool ok = false;
  Model model;
  Report report;
};

// Trains with `train` on fit_digits(degraded), checked against
// check_digits().
template <class Model, class Report, class Options, class Train>
Trained<Model, Report> train_digits(Train train, const Options &opt, int degraded) {
  std::vector<builder::Sample> fit = fit_digits(degraded);
  Trained<Model, Report> t;
  std::string err;
  t.ok = train(fit, check_digits(), opt, t.model, err, &t.report);
  EXPECT_TRUE(t.ok) << err;
  return t;
}

// Serif digits: at least `right_tenths` in ten right, `high_tenths` in ten
// right with a score of 5000 or more.
inline void expect_serif_digits(orec_t *rec, size_t right_tenths = 9, size_t high_tenths = 7) {
  const std::vector<builder::Sample> serif = digits("DejaVuSerif.ttf", {24, 32, 48, 72}, 0);
  size_t right = 0, high = 0;
  for (const builder::Sample &s : serif) {
    orec_image_t im = s.glyph.image();
    orec_rect_t r{0, 0, s.glyph.width, s.glyph.height};
    ASSERT_EQ(orec_tighten(&im, &r), 0);
    uint16_t codes[8], scores[8];
    ASSERT_EQ(orec_recognition(rec, &im, &r, codes, scores, 8), 0);
    if (codes[0] == s.codepoint) ++right;
    if (codes[0] == s.codepoint && scores[0] >= 5000) ++high;
    EXPECT_GE(scores[0], scores[1]);
  }
  EXPECT_GE(right, serif.size() * right_tenths / 10);
  EXPECT_GE(high, serif.size() * high_tenths / 10);
}

}  // namespace testtrain

#endif  // TARNWICK_TESTS_TOOLS_TRAIN_DIGITS_H
