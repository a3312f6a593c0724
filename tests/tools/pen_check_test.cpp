// The second hand that checks handwritten digit reading.
#include <gtest/gtest.h>

#include <set>

#include "pen_check.h"
#include "tools/glyph_holes.h"

namespace {

using namespace builder;

using testglyph::holes;

// An upright, steady writer without habits or dirt, 6 mm at 300 dpi (71 px).
CheckWriter steady(CheckPen pen, double width) {
  CheckWriter w;
  w.pen = pen;
  w.width = width;
  w.pressure = 0;
  w.slant = 0;
  // With an aspect of 0.7 the widest pen drawn here, 0.2, still meets the bound checked for drawn
  // writers: 2.6 * 0.2 + 0.1 = 0.62.
  w.aspect = 0.7;
  w.wobble = 0;
  w.specks = 0;
  w.box_line = 0;
  return w;
}

// The writer is copied, so the chosen form does not stick to the caller's one. The default seed is
// the same for all calls, so two draws differ by writer, digit and form alone.
Glyph draw(const CheckWriter &base, int digit, int form, uint64_t seed = 3) {
  CheckWriter w = base;
  w.form[digit] = form;
  return draw_check_digit(digit, w, seed);
}

TEST(PenCheck, SameSeedSameGlyphAndWritersVary) {
  const CheckWriter a = draw_check_writer(1, 0), b = draw_check_writer(1, 0);
  EXPECT_EQ(draw_check_digit(5, a, 9).bits, draw_check_digit(5, b, 9).bits);
  EXPECT_NE(draw_check_digit(5, a, 9).bits, draw_check_digit(5, a, 10).bits);
  std::set<CheckPen> pens;
  std::set<int> dpis;
  for (uint64_t k = 0; k < 300; ++k) {
    const CheckWriter w = draw_check_writer(4, k);
    pens.insert(w.pen);
    dpis.insert(w.dpi);
    EXPECT_GE(w.dpi, 200);
    EXPECT_LE(w.dpi, 300);
    EXPECT_LE(w.width, 0.24);
    // The subtracted 1e-9 absorbs rounding for writers that sit right on the bound. A width of
    // 0.24 asks for an aspect of at least 0.724.
    EXPECT_GE(w.aspect, 2.6 * w.width + 0.1 - 1e-9) << "a broad pen leaves the loops open";
    for (int d = 0; d < 10; ++d) {
      EXPECT_GE(w.form[d], 0);
      EXPECT_LT(w.form[d], check_digit_forms(d));
    }
  }
  EXPECT_EQ(pens.size(), 3u);
  EXPECT_EQ(dpis.size(), 3u);
}

TEST(PenCheck, FormsHaveTheirLoops) {
  const CheckWriter thin = steady(CheckPen::felt, 0.07);
  // Rows are digits, columns are forms: loops[4][1] = 1 is a closed 4. Short rows are padded with
  // zeros and a row holds four forms at most, so a new form needs its own entry here.
  const int loops[10][4] = {{1, 1}, {0, 0, 0, 0}, {0, 0, 1}, {0, 0}, {0, 1, 0}, {0, 0}, {1, 1}, {0, 0, 0, 0}, {2, 2}, {1, 1, 1}};
  for (int d = 0; d < 10; ++d)
    for (int f = 0; f < check_digit_forms(d); ++f) {
      const Glyph g = draw(thin, d, f);
      EXPECT_TRUE(recognizable_size(g)) << d << "/" << f;
      EXPECT_EQ(holes(g), loops[d][f]) << d << "/" << f;
      EXPECT_EQ(count_pieces(g), 1) << d << "/" << f;
    }
}

TEST(PenCheck, PenWidthAndHabitsShowInTheInk) {
  // A plain upright 1: its ink over its height is the stroke's width.
  const auto stroke_width = [](const CheckWriter &w) {
    const Glyph g = draw(w, 1, 0);
    // Dividing the pixel count by the height averages the width over the whole stroke: 0.2 * 71
    // gives about 14 px, 0.05 * 71 about 3.6 px.
    return static_cast<double>(ink_count(g)) / g.height;
  };
  EXPECT_NEAR(stroke_width(steady(CheckPen::ballpoint, 0.05)), 0.05 * 71, 1.5);
  EXPECT_NEAR(stroke_width(steady(CheckPen::felt, 0.2)), 0.2 * 71, 3.0);

  CheckWriter lifts = steady(CheckPen::ballpoint, 0.06);
  lifts.lift = 1;
  // The same form is a single piece in the loops test, so the second piece comes from the lift.
  EXPECT_EQ(count_pieces(draw(lifts, 1, 0)), 2);
  // The copy is taken before either habit is set, so each writer ends up with one habit and the
  // heights can be compared.
  CheckWriter over = steady(CheckPen::ballpoint, 0.06), under = over;
  over.overshoot = 1;
  under.short_end = 1;
  EXPECT_GT(draw(over, 1, 0).height, draw(under, 1, 0).height + 6);
}

TEST(PenCheck, FormBoxLinesTouchTheDigit) {
  CheckWriter plain = steady(CheckPen::ballpoint, 0.06), boxed = plain;
  boxed.box_line = 1;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const Glyph a = draw(plain, 0, 0, seed), b = draw(boxed, 0, 0, seed);
    EXPECT_GT(b.width + b.height, a.width + a.height) << seed;
    // The line has to add at least as many pixels as the digit's shorter side. The single piece
    // checked below shows that it touches the digit and does not float beside it.
    EXPECT_GE(ink_count(b), ink_count(a) + std::min(a.width, a.height)) << seed;
    EXPECT_EQ(count_pieces(b), 1) << seed;
  }
}

TEST(PenCheck, SamplesCoverEveryWriterAndDigitAndNameThePen) {
  const std::vector<uint32_t> cps = {'1', '4', '8', 'z'};
  const std::vector<Sample> s = pen_check_samples(cps, 25, 2);
  // Three digits by 25 writers make 75, as 'z' is not drawn; the bound leaves room for three
  // missing samples.
  EXPECT_GE(s.size(), 72u);
  std::set<std::string> writers;
  for (const Sample &x : s) {
    EXPECT_TRUE(x.codepoint == '1' || x.codepoint == '4' || x.codepoint == '8');
    EXPECT_TRUE(recognizable_size(x.glyph));
    EXPECT_EQ(x.source.rfind("pen check writer ", 0), 0u) << x.source;
    // The part before the first colon names writer and pen, so the set counts writers and not
    // samples.
    const std::string who = x.source.substr(0, x.source.find(':'));
    EXPECT_TRUE(who.ends_with(" ballpoint") || who.ends_with(" felt") || who.ends_with(" pencil")) << who;
    writers.insert(who);
  }
  EXPECT_EQ(writers.size(), 25u);
  EXPECT_TRUE(pen_check_samples({'x'}, 3, 1).empty());
  EXPECT_NE(pen_check_samples(cps, 1, 3)[0].glyph.bits, s[0].glyph.bits);
}

}  // namespace
