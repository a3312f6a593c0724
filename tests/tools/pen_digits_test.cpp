// The stroke-based digit synthesizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "pen_digits.h"
#include "tools/glyph_holes.h"

namespace {

using namespace builder;

using testglyph::holes;

// Height is 60 px, so expected sizes below are plain products of 60. Variants, nib and lift keep
// the defaults of PenWriter unless a test sets them.
PenWriter writer(double pen, double fill) {
  PenWriter w;
  w.slant = 0;
  w.aspect = 0.7;
  w.pen = pen;
  w.height = 60;
  w.wobble = 0;
  w.quirk = 0;
  w.fill = fill;
  w.box_line = 0;
  return w;
}

Glyph draw(int digit, int variant, double pen = 0.12, double fill = 0) {
  PenWriter w = writer(pen, fill);
  // Only the drawn digit's variant is set; the seed stays 5, so calls with other pens or fills
  // remain comparable.
  w.variant[digit] = variant;
  return draw_pen_digit(digit, w, 5);
}

TEST(PenDigits, SameSeedSameGlyphAndWritersDiffer) {
  PenWriter a = draw_pen_writer(1, 0), b = draw_pen_writer(1, 0), c = draw_pen_writer(1, 1);
  EXPECT_EQ(draw_pen_digit(3, a, 9).bits, draw_pen_digit(3, b, 9).bits);
  EXPECT_NE(draw_pen_digit(3, a, 9).bits, draw_pen_digit(3, a, 10).bits);
  // One of the two values may coincide by chance; the check fails only when slant and pen both
  // match.
  EXPECT_FALSE(a.slant == c.slant && a.pen == c.pen);
  for (uint64_t k = 0; k < 200; ++k) {
    PenWriter w = draw_pen_writer(7, k);
    EXPECT_GE(w.pen, 0.04);
    EXPECT_LT(w.pen, 0.25);
    // A pen of 0.2 needs an aspect of at least 0.63; the 1e-9 allows for rounding at the bound
    // itself.
    EXPECT_GE(w.aspect, 2.4 * w.pen + 0.15 - 1e-9) << "a broad pen leaves the loops open";
    // A nib of exactly 1.0 is the round one, so the comparison without tolerance is meant: other
    // values need a pen of 0.12 or more.
    EXPECT_TRUE(w.nib == 1.0 || w.pen >= 0.12) << "flat nibs are broad";
    for (int d = 0; d < 10; ++d) {
      EXPECT_GE(w.variant[d], 0);
      EXPECT_LT(w.variant[d], pen_digit_variants(d));
    }
  }
}

TEST(PenDigits, HeightAndPenWidthFollowTheWriter) {
  for (double pen : {0.12, 0.25}) {
    Glyph one = draw(1, 0, pen);  // a plain upright stroke
    // The pen reaches half its width past both ends of the stroke, which adds one pen width in
    // total: 60 * 1.12 = 67.2 px for the thin pen and 75 px for the broad one.
    EXPECT_NEAR(one.height, 60 * (1 + pen), 6);
    EXPECT_NEAR(one.width, 60 * pen, 2.5) << pen;
  }
}

TEST(PenDigits, FlatNibsAndPenLiftsShowInTheStroke) {
  // A plain upright 1 drawn with a flat nib lying across it is wide, along it narrow.
  PenWriter flat = writer(0.2, 0);
  flat.nib = 2.5;
  flat.nib_angle = 0;
  const Glyph across = draw_pen_digit(1, flat, 5);
  flat.nib_angle = 3.14159265358979 / 2;
  const Glyph along = draw_pen_digit(1, flat, 5);
  // The nib ratio is split evenly by its square root: the 12 px pen becomes about 19 px across and
  // 7.6 px along. The tolerance of 2.5 is too small for the two to be confused.
  EXPECT_NEAR(across.width, 60 * 0.2 * std::sqrt(2.5), 2.5);
  EXPECT_NEAR(along.width, 60 * 0.2 / std::sqrt(2.5), 2.5);
  PenWriter lifts = writer(0.1, 0);
  lifts.lift = 1;
  // The same 1 drawn without the habit is checked to be one piece on the next line, so the gap is
  // due to the lift.
  EXPECT_EQ(count_pieces(draw_pen_digit(1, lifts, 5)), 2);
  EXPECT_EQ(count_pieces(draw(1, 0, 0.1)), 1);
}

TEST(PenDigits, FormBoxLinesRunThroughTheDigitsEdge) {
  PenWriter plain = writer(0.1, 0), boxed = plain;
  boxed.box_line = 1;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const Glyph a = draw_pen_digit(0, plain, seed), b = draw_pen_digit(0, boxed, seed);
    EXPECT_GE(ink_count(b), ink_count(a) + std::min(a.width, a.height) / 2) << seed;
    // Equality is allowed because a line through the digit's edge need not enlarge its box; the
    // added ink above is what proves that the line was drawn.
    EXPECT_GE(b.width + b.height, a.width + a.height) << seed;
    EXPECT_EQ(count_pieces(b), 1) << seed;
  }
}

TEST(PenDigits, WritingVariantsHaveTheirShapes) {
  // A row reads digit, variant, expected loops: {4, 1, 1} is variant 1 of the 4 with one closed
  // loop.
  struct Case {
    int digit, variant, loops;
  };
  // Thin pen, no filling: the loops of each form stay open.
  const Case cases[] = {{0, 0, 1}, {2, 0, 0}, {2, 1, 1}, {4, 0, 0}, {4, 1, 1}, {6, 0, 1},
                        {7, 0, 0}, {8, 0, 2}, {8, 1, 2}, {9, 0, 1}, {9, 1, 1}, {1, 2, 0},
                        {1, 3, 0}, {4, 2, 0}, {7, 3, 0}};
  for (const Case &c : cases) EXPECT_EQ(holes(draw(c.digit, c.variant)), c.loops) << c.digit << "/" << c.variant;
  // The crossed 7 carries a bar across its middle.
  EXPECT_GT(ink_count(draw(7, 1)), ink_count(draw(7, 0)) + 60);
  // A 1 with a base is wider at the bottom than one without.
  EXPECT_GT(draw(1, 2).width, draw(1, 0).width * 3);
}

TEST(PenDigits, SmallLoopsFillWithInk) {
  // Pen, variant and seed are the same in all these draws, so the fill value alone closes both
  // loops of the 8. The pen of 0.22 still fits the aspect of 0.7, as 2.4 * 0.22 + 0.15 is about
  // 0.68.
  EXPECT_EQ(holes(draw(8, 1, 0.22, 0.0)), 2);
  EXPECT_EQ(holes(draw(8, 1, 0.22, 0.2)), 0);
  EXPECT_GT(ink_count(draw(8, 1, 0.22, 0.2)), ink_count(draw(8, 1, 0.22, 0.0)));
}

TEST(PenDigits, SamplesCoverEveryWriterAndDigit) {
  const std::vector<uint32_t> cps = {'0', '5', '9', 'a'};
  std::vector<Sample> s = pen_digit_samples(cps, 30, 4);
  // Three digits by 30 writers give exactly 90: 'a' is left out, and no digit may be dropped.
  EXPECT_EQ(s.size(), 90u);
  std::set<std::string> writers;
  for (const Sample &x : s) {
    EXPECT_TRUE(x.codepoint == '0' || x.codepoint == '5' || x.codepoint == '9');
    EXPECT_TRUE(recognizable_size(x.glyph));
    EXPECT_EQ(x.source.rfind("pen writer ", 0), 0u) << x.source;
    // Cutting at the colon leaves the writer's name, so 90 samples must collapse to 30 names.
    writers.insert(x.source.substr(0, x.source.find(':')));
  }
  EXPECT_EQ(writers.size(), 30u);
  EXPECT_TRUE(pen_digit_samples({'x'}, 5, 1).empty());
  // Other seeds, other writings.
  EXPECT_NE(pen_digit_samples(cps, 1, 5)[0].glyph.bits, s[0].glyph.bits);
}

}  // namespace
