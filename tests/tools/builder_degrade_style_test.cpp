// Synthetic style variation in the degradation model: slant, width and
// stroke contrast.
#include <gtest/gtest.h>

#include "degrade.h"

namespace {

using namespace builder;

// A plus sign with one-pixel bars: a vertical and a horizontal stroke.
Glyph plus(int side) {
  Glyph g = Glyph::blank(side, side);
  for (int i = 0; i < side; ++i) g.set(side / 2, i), g.set(i, side / 2);
  return g;
}

bool same(const Glyph &a, const Glyph &b) { return a.width == b.width && a.height == b.height && a.bits == b.bits; }

// Width of the ink in row y, height of the ink in column x.
int row_ink(const Glyph &g, int y) {
  int n = 0;
  for (int x = 0; x < g.width; ++x) n += g.get(x, y);
  return n;
}
int column_ink(const Glyph &g, int x) {
  int n = 0;
  for (int y = 0; y < g.height; ++y) n += g.get(x, y);
  return n;
}

TEST(BuilderDegradeStyle, DilationAlongOneAxisThickensTheStrokesAcrossIt) {
  const Glyph g = plus(21);
  for (int steps : {1, 3}) {
    const Glyph x = dilate_along(g, true, steps), y = dilate_along(g, false, steps);
    EXPECT_EQ(x.width, 21 + steps);
    EXPECT_EQ(x.height, 21);
    EXPECT_EQ(y.height, 21 + steps);
    // Along x the vertical bar widens and the horizontal one keeps its height.
    EXPECT_EQ(row_ink(x, 2), 1 + steps);
    EXPECT_EQ(column_ink(x, 2), 1);
    EXPECT_EQ(column_ink(y, 2), 1 + steps);
    EXPECT_EQ(row_ink(y, 2), 1);
  }
}

TEST(BuilderDegradeStyle, ShareSplitsTheCopiesAndLeavesTheOthersAsTheyWere) {
  const Glyph g = plus(40);
  const DegradeOptions print = DegradeOptions::print();
  DegradeOptions mixed = print;
  mixed.style_share = 0.4;
  int styled = 0;
  const int n = 200;
  for (uint64_t seed = 1; seed <= n; ++seed) {
    const Glyph m = degrade(g, seed, mixed);
    const bool as_print = same(m, degrade(g, seed, print));
    const bool as_style = same(m, degrade(g, seed, print.styled()));
    EXPECT_TRUE(as_print || as_style) << seed;
    styled += as_style && !as_print;
  }
  EXPECT_GT(styled, n * 25 / 100);
  EXPECT_LT(styled, n * 55 / 100);
  const DegradeOptions s = print.styled();
  EXPECT_DOUBLE_EQ(s.shear, 0.3);
  EXPECT_DOUBLE_EQ(s.aspect_jitter, 0.25);
  EXPECT_DOUBLE_EQ(s.style_share, 0);
  // The scan-like share still applies to styled copies.
  EXPECT_DOUBLE_EQ(print.scanned().styled().blur_min, DegradeOptions::scan().blur_min);
}

TEST(BuilderDegradeStyle, ContrastIsTheSameCopyGrownAlongOneAxis) {
  DegradeOptions plain = DegradeOptions::print();
  plain.noise = 0;  // specks come after the contrast step
  DegradeOptions contrast = plain;
  contrast.contrast_prob = 1;
  const Glyph g = plus(90);
  int along_x = 0, along_y = 0;
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    const Glyph p = degrade(g, seed, plain), c = degrade(g, seed, contrast);
    const int steps = 1 + p.height / 40;
    along_x += same(c, dilate_along(p, true, steps));
    along_y += same(c, dilate_along(p, false, steps));
  }
  EXPECT_EQ(along_x + along_y, 30);
  EXPECT_GT(along_x, 5);
  EXPECT_GT(along_y, 5);
}

}  // namespace
