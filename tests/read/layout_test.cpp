// Page layout on rendered pages: lines found in reading order on single and
// two-column pages, skew found and corrected, specks, rules and pictures
// left out, Japanese lines, and each line crop holding only its own ink.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "read/layout.h"
#include "read/page_fixture.h"
#include "read/pix.h"

namespace {

using pagefix::GreyPage;

const char *const kText[] = {
    "The quick brown fox jumps over the lazy dog",
    "Pack my box with five dozen liquor jugs now",
    "How vexingly quick daft zebras jump today",
    "Sphinx of black quartz, judge my vow again",
    "Jackdaws love my big sphinx of quartz too",
    "Five quacking zephyrs jolt my wax bed here",
};

struct SetLine {
  int x, baseline;
};

// Sets lines of kText from (x, first baseline) at `em` with `leading`.
std::vector<SetLine> set_lines(GreyPage &page, int x, int baseline, int em, int leading, int count,
                               int first = 0, int max_chars = 60) {
  std::vector<SetLine> out;
  for (int i = 0; i < count; ++i) {
    std::string t = kText[(first + i) % 6];
    if (static_cast<int>(t.size()) > max_chars) t.resize(static_cast<size_t>(max_chars));
    page.text(pagefix::latin_font(), t, em, x, baseline + i * leading);
    out.push_back({x, baseline + i * leading});
  }
  return out;
}

#define NEED_FONT()                                                   \
  if (pagefix::latin_font().empty()) GTEST_SKIP() << "no DejaVu Sans"

// Each found line lies around the expected baseline and starts at x.
void expect_lines(const reading::PageLayout &layout, const std::vector<SetLine> &set, int em) {
  ASSERT_EQ(layout.lines.size(), set.size());
  for (size_t i = 0; i < set.size(); ++i) {
    const orec_rect_t b = reading::page_box(layout, layout.lines[i].box);
    SCOPED_TRACE("line " + std::to_string(i));
    EXPECT_NEAR(b.x, set[i].x, em / 4 + 3);
    EXPECT_LT(b.y, set[i].baseline);
    EXPECT_GE(b.y + b.height, set[i].baseline);
    EXPECT_LT(b.height, 2 * em);
  }
}

TEST(Layout, SingleColumnLinesTopToBottomAtEverySize) {
  NEED_FONT();
  for (int em : {12, 20, 32, 60, 100}) {
    SCOPED_TRACE("em " + std::to_string(em));
    const int leading = em * 3 / 2;
    GreyPage page(em * 26, em * 12);
    std::vector<SetLine> set = set_lines(page, em, 2 * em, em, leading, 3);
    // A second paragraph after a larger gap.
    const std::vector<SetLine> more = set_lines(page, em, 2 * em + 4 * leading, em, leading, 2, 3);
    set.insert(set.end(), more.begin(), more.end());
    const reading::PageLayout layout = reading::analyze_page(page.image());
    expect_lines(layout, set, em);
    if (layout.lines.size() == 5) {
      EXPECT_EQ(layout.lines[0].block, layout.lines[2].block);
      EXPECT_NE(layout.lines[2].block, layout.lines[3].block);
      EXPECT_EQ(layout.lines[3].block, layout.lines[4].block);
    }
  }
}

TEST(Layout, HeadingOverSmallTextAndLightOnDark) {
  NEED_FONT();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "light on dark" : "dark on light");
    GreyPage page(1400, 400, dark ? 30 : 255);
    const uint8_t ink = dark ? 235 : 0;
    page.text(pagefix::latin_font(), "Mixed Headings", 100, 40, 120, ink);
    std::vector<SetLine> set = {{40, 120}};
    for (int i = 0; i < 8; ++i) {
      page.text(pagefix::latin_font(), kText[i % 6], 12, 40, 200 + 18 * i, ink);
      set.push_back({40, 200 + 18 * i});
    }
    const reading::PageLayout layout = reading::analyze_page(page.image());
    EXPECT_EQ(layout.inverted, dark);
    expect_lines(layout, set, 100);
  }
}

// A dark banner across a light page, its title in light letters: the title
// is a line (the first) like the dark text below; the bar's own dark
// strips between the letters are no rules to cut it by.
TEST(Layout, LightTitleOnADarkBannerIsALine) {
  NEED_FONT();
  for (int height : {80, 120}) {
    SCOPED_TRACE("bar height " + std::to_string(height));
    GreyPage page(800, 360 + height);
    page.rect(20, 20, 760, height, 0);
    page.text(pagefix::latin_font(), "A Light Title Here", 36, 60, 20 + height / 2 + 12, 245);
    std::vector<SetLine> set = {{60, 20 + height / 2 + 12}};
    const std::vector<SetLine> body = set_lines(page, 40, 70 + height, 20, 30, 6);
    set.insert(set.end(), body.begin(), body.end());
    // 1-bit as scanned, and grey thresholded locally (which hollows the
    // bar: it is thresholded on its own).
    reading::BinarizeOptions local;
    local.method = reading::ThresholdMethod::local;
    for (const reading::PageLayout &layout :
         {reading::analyze_page(pagefix::one_bit(page.image())), reading::analyze_page(page.image(), local)}) {
      EXPECT_FALSE(layout.inverted);
      expect_lines(layout, set, 36);
      if (!layout.lines.empty()) EXPECT_GT(reading::ink_count(layout.lines[0].bits), 500);
    }
  }
}

TEST(Layout, TwoColumnsReadLeftColumnFirst) {
  NEED_FONT();
  // Columns of 36 characters, two ems apart, under a title across both.
  for (int em : {12, 20, 40}) {
    SCOPED_TRACE("em " + std::to_string(em));
    const int leading = em * 3 / 2, column = em * 36 * 6 / 10, title = em * 8 / 5;
    GreyPage page(2 * column + 6 * em, 10 * leading + 4 * title);
    std::vector<SetLine> set;
    set.push_back({2 * em, 2 * title});
    page.text(pagefix::latin_font(), "A title across both columns", title, 2 * em, 2 * title);
    const int top = 2 * title + 2 * leading;
    const auto left = set_lines(page, 2 * em, top, em, leading, 8, 0, 36);
    const auto right = set_lines(page, 4 * em + column, top, em, leading, 7, 2, 36);
    set.insert(set.end(), left.begin(), left.end());
    set.insert(set.end(), right.begin(), right.end());
    const reading::PageLayout layout = reading::analyze_page(page.image());
    expect_lines(layout, set, title);
    if (layout.lines.size() == set.size()) {
      EXPECT_NE(layout.lines[0].block, layout.lines[1].block);
      EXPECT_EQ(layout.lines[1].block, layout.lines[8].block);
      EXPECT_NE(layout.lines[8].block, layout.lines[9].block);
    }
  }
}

// Under a title across both, two columns whose paragraph gaps lie at the
// same height: the left column is read whole before the right one. The
// title's word space over the gutter does not cut it.
TEST(Layout, ColumnsWithParagraphGapsLinedUpReadLeftColumnFirst) {
  NEED_FONT();
  const int em = 20, leading = 30, column = em * 36 * 6 / 10, title = 44;
  GreyPage page(2 * column + 6 * em, 12 * leading + 4 * title);
  std::vector<SetLine> set = {{2 * em, 2 * title}};
  page.text(pagefix::latin_font(), "A title across both columns", title, 2 * em, 2 * title);
  const int top = 2 * title + 2 * leading, second = top + 5 * leading;
  for (const int x : {2 * em, 4 * em + column}) {
    for (const auto &lines : {set_lines(page, x, top, em, leading, 3, 0, 36),
                              set_lines(page, x, second, em, leading, 4, 3, 36)})
      set.insert(set.end(), lines.begin(), lines.end());
  }
  expect_lines(reading::analyze_page(page.image()), set, title);
}

// Characters drawn in strokes apart from each other (brush faces, many
// radicals) measure far lower than their lines: the lines of a paragraph
// still make one block, the paragraphs two.
TEST(Layout, CharactersOfSeparateStrokesKeepTheirParagraphsWhole) {
  GreyPage page(700, 520);
  const int tops[] = {40, 108, 176, 312, 380, 448};  // two paragraphs of three lines
  for (int top : tops)
    for (int x = 40; x < 640; x += 50)
      for (int k = 0; k < 4; ++k) page.rect(x + 10 * k, top + 8 * k, 6, 16, 0);  // strokes 16 high
  reading::BinarizeOptions dense;
  dense.dense_script = true;
  const reading::PageLayout layout = reading::analyze_page(page.image(), dense);
  ASSERT_EQ(layout.lines.size(), 6u) << layout.empty_reason;
  for (size_t i = 1; i < 6; ++i)
    EXPECT_EQ(layout.lines[i].block == layout.lines[i - 1].block, i != 3) << "line " << i;
}

// A line of the left column runs on across the gutter, into a paragraph
// gap of the right column: the columns are still read one after the other.
TEST(Layout, ALineRunOnAcrossTheGutterStillLeavesTwoColumns) {
  NEED_FONT();
  const int em = 20, leading = 30, column = em * 36 * 6 / 10, top = 60;
  GreyPage page(2 * column + 6 * em, 10 * leading);
  const int left = 2 * em, right = 4 * em + column;
  std::vector<SetLine> set = set_lines(page, left, top, em, leading, 3, 0, 36);
  page.text(pagefix::latin_font(), "Run_on_across_the_gutter_and_into_the_right_column", em, left, top + 3 * leading);
  set.push_back({left, top + 3 * leading});
  for (const auto &lines : {set_lines(page, left, top + 4 * leading, em, leading, 4, 3, 36),
                            set_lines(page, right, top, em, leading, 3, 2, 36),
                            set_lines(page, right, top + 4 * leading, em, leading, 4, 4, 36)})
    set.insert(set.end(), lines.begin(), lines.end());
  expect_lines(reading::analyze_page(page.image()), set, em);
}

TEST(Layout, SkewIsFoundAndCorrected) {
  NEED_FONT();
  for (double skew : {-8.0, -5.0, -2.0, 0.7, 3.0, 5.0, 8.0}) {
    SCOPED_TRACE("skew " + std::to_string(skew));
    GreyPage page(1100, 500);
    set_lines(page, 60, 80, 24, 40, 9);
    const reading::Image turned = pagefix::rotated(page.image(), skew);
    const reading::PageLayout layout = reading::analyze_page(turned);
    EXPECT_NEAR(layout.skew_degrees, skew, 0.25);
    EXPECT_EQ(layout.lines.size(), 9u);
    for (const reading::TextLine &l : layout.lines) EXPECT_LT(l.box.height, 2 * 24);
  }
}

// Text lines and pages of a few lines are searched without the library's
// sheared copies: the angle must agree with the library's search at full
// size and with the turn within what the line reader tolerates.
TEST(Layout, SkewOfALineAgreesWithTheLibrarySearch) {
  NEED_FONT();
  struct Case {
    int em, lines;
    double skew;
  };
  for (const Case c : {Case{20, 1, -6.0}, Case{20, 1, -0.8}, Case{20, 1, 1.5}, Case{32, 1, -2.5},
                       Case{32, 1, 0.5}, Case{32, 1, 4.0}, Case{20, 3, -3.0}, Case{20, 3, 2.0}}) {
    SCOPED_TRACE("em " + std::to_string(c.em) + ", " + std::to_string(c.lines) + " lines, skew " +
                 std::to_string(c.skew));
    GreyPage page(720, 150 + c.lines * 2 * c.em);
    set_lines(page, 30, 75 + c.em, c.em, 2 * c.em, c.lines, 0, 30);
    reading::BinarizeOptions as_given;
    as_given.upsample_below = -1;
    const reading::Bitmap bits =
        reading::binarize(pagefix::rotated(page.image(), c.skew), as_given).bits;
    ASSERT_LT(std::min(bits.width, bits.height), 400);
    const double found = reading::estimate_skew(bits);
    EXPECT_NEAR(found, c.skew, 0.2);
    const reading::PixPtr pix = reading::to_pix(bits);
    l_float32 library = 0, confidence = 0;
    ASSERT_EQ(pixFindSkewSweepAndSearch(pix.get(), &library, &confidence, 1, 1, 10, 1, 0.01f), 0);
    EXPECT_NEAR(found, library, 0.3);  // under 2 pixels across these lines
  }
  // No ink, or ink without lines: no skew.
  EXPECT_EQ(reading::estimate_skew(reading::Bitmap::blank(300, 50)), 0);
  reading::Bitmap square = reading::Bitmap::blank(100, 100);
  for (int y = 40; y < 60; ++y)
    for (int x = 40; x < 60; ++x) square.set(x, y);
  EXPECT_EQ(reading::estimate_skew(square), 0);
}

TEST(Layout, BoxesMapBackToTheInput) {
  NEED_FONT();
  // Small text is laid out at two or four times its size: its boxes come
  // back too.
  for (int em : {24, 14}) {
    SCOPED_TRACE("em " + std::to_string(em));
    GreyPage page(900, 400);
    set_lines(page, 60, 80, em, em * 5 / 3, 7);
    const reading::Image turned = pagefix::rotated(page.image(), 4.0);
    const reading::PageLayout layout = reading::analyze_page(turned);
    EXPECT_EQ(layout.scale, em < 20 ? 4 : 1);
    ASSERT_NEAR(layout.skew_degrees, 4.0, 0.25);
    const reading::Bitmap input = reading::binarize(turned).bits;
    // Single pixels of each line's ink map onto ink of the input, or next to it.
    long hits = 0, tries = 0;
    for (const reading::TextLine &l : layout.lines)
      for (int y = 0; y < l.bits.height; ++y)
        for (int x = 0; x < l.bits.width; x += 5) {
          if (!l.bits.get(x, y)) continue;
          const orec_rect_t at = reading::input_box(
              layout, reading::page_box(layout, {l.box.x + x, l.box.y + y, 1, 1}));
          ASSERT_LE(at.width, 3);
          ++tries;
          hits += pagefix::ink_in(input, at.x - 1, at.y - 1, at.width + 2, at.height + 2) > 0;
        }
    EXPECT_GT(tries, 1000);
    EXPECT_GT(hits, tries * 97 / 100);
    // A whole line maps to a box that holds its ink in the input, in the page.
    const orec_rect_t line = reading::page_box(layout, layout.lines[0].box);
    const orec_rect_t first = reading::input_box(layout, line);
    EXPECT_GE(first.x, 0);
    EXPECT_LE(first.x + first.width, 900);
    EXPECT_GT(first.height, line.height);
  }
}

TEST(Layout, SpecksRulesAndPicturesAreLeftOut) {
  NEED_FONT();
  const int em = 24;
  for (unsigned seed : {5u, 6u, 7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    GreyPage page(1200, 900);
    std::vector<SetLine> set = set_lines(page, 60, 80, em, 36, 4);
    page.rect(60, 250, 1000, 3, 0);     // a rule under the first paragraph
    page.rect(600, 300, 2, 500, 0);     // a column rule
    page.rect(650, 320, 400, 300, 40);  // a dark picture with lighter detail
    std::mt19937 rng(seed);
    auto next = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int i = 0; i < 400; ++i) {
      const int x = 660 + next(380), y = 330 + next(280), w = next(9), h = next(9);
      page.rect(x, y, w, h, 230);
    }
    for (int i = 0; i < 60; ++i) {  // specks in the margins and between blocks
      const int x = next(1190), y = 660 + next(230);
      page.rect(x, y, 2, 2, 0);
    }
    const auto lower = set_lines(page, 60, 340, em, 36, 3, 2, 20);
    set.insert(set.end(), lower.begin(), lower.end());
    const reading::PageLayout layout = reading::analyze_page(page.image());
    expect_lines(layout, set, em);
    for (size_t i = 4; i < layout.lines.size(); ++i)
      EXPECT_LT(layout.lines[i].box.x + layout.lines[i].box.width, 600);
  }
}

// A picture with a dot screen in its box and crumbs of it just outside: the
// dots do not make the text look smaller (its paragraph's short last line
// of small letters would stand apart), the crumbs are no characters.
TEST(Layout, APicturesDotsAndCrumbsNeitherReadNorShrinkTheText) {
  NEED_FONT();
  const int em = 24;
  auto page_of = [&](bool picture) {
    GreyPage page(1200, 820);
    std::vector<SetLine> set = set_lines(page, 60, 80, em, 36, 3);
    if (picture) {
      page.rect(60, 260, 640, 260, 60);
      page.rect(380, 270, 310, 240, 255);
      for (int y = 272; y < 505; y += 9)
        for (int x = 382; x < 685; x += 9) page.rect(x, y, 5, 5, 60);
      for (int x : {120, 300, 520}) page.rect(x, 222, 30, 26, 60);  // crumbs above its edge
    }
    const std::vector<SetLine> lower = set_lines(page, 60, 600, em, 36, 2, 3);
    set.insert(set.end(), lower.begin(), lower.end());
    page.text(pagefix::latin_font(), "saw a sea or us", em, 60, 672);
    set.push_back({60, 672});
    return std::pair(reading::analyze_page(page.image()), set);
  };
  const auto [plain, unused] = page_of(false);
  const auto [layout, set] = page_of(true);
  EXPECT_NEAR(layout.text_height, plain.text_height, 0.1 * plain.text_height);
  expect_lines(layout, set, em);
  if (layout.lines.size() == set.size()) EXPECT_EQ(layout.lines[5].block, layout.lines[3].block);
}

// A scanner's black borders along two, three or four sides of the page,
// joined at the corners: one component whose box spans the text.
TEST(Layout, ScannerBordersAreLeftOutAndTheTextInsideStays) {
  NEED_FONT();
  const int em = 20, w = 700, h = 420;
  struct Sides {
    bool left, top, right, bottom;
  };
  for (const Sides s : {Sides{false, false, true, true}, Sides{true, true, false, true},
                        Sides{true, true, true, true}, Sides{false, true, false, false}}) {
    SCOPED_TRACE(std::to_string(s.left) + std::to_string(s.top) + std::to_string(s.right) +
                 std::to_string(s.bottom));
    GreyPage page(w, h);
    const std::vector<SetLine> set = set_lines(page, 60, 90, em, 30, 6);
    if (s.left) page.rect(0, 0, 25, h, 0);
    if (s.top) page.rect(0, 0, w, 30, 0);
    if (s.right) page.rect(w - 30, 0, 30, h, 0);
    // The top border with a stub of the right one, lower than a picture:
    // wide and sparse.
    if (s.top && !s.right && !s.left) page.rect(w - 30, 0, 30, 120, 0);
    if (s.bottom) page.rect(0, h - 40, w, 40, 0);
    expect_lines(reading::analyze_page(page.image()), set, em);
  }
}

// A grey scan with a wide dark border: the border, thresholded with the
// page, would pull the threshold down to the text's grey and thin it. The
// text comes out as it does without the border.
TEST(Layout, ADarkBorderDoesNotThinTheTextOfAGreyPage) {
  NEED_FONT();
  auto page_of = [](bool border) {
    GreyPage page(900, 500, 225);
    set_lines(page, 160, 100, 24, 40, 8);
    for (int y = 0; y < 500; ++y)
      for (int x = 0; x < 900; ++x) {
        uint8_t &v = page.at(x, y);
        if (v < 225) v = static_cast<uint8_t>(110 + (v * 115) / 225);  // grey ink
        if (border && (x < 120 || y > 440)) v = 20;
      }
    return reading::analyze_page(page.image());
  };
  const reading::PageLayout plain = page_of(false), bordered = page_of(true);
  ASSERT_EQ(bordered.lines.size(), plain.lines.size());
  for (size_t i = 0; i < plain.lines.size(); ++i) {
    const double a = static_cast<double>(reading::ink_count(plain.lines[i].bits));
    EXPECT_NEAR(static_cast<double>(reading::ink_count(bordered.lines[i].bits)), a, 0.05 * a) << "line " << i;
  }
}

// A dim, unevenly lit grey scan with a dark border at its right and bottom:
// made white, the border would stand out of the paper, and a local
// threshold would turn the paper along it into ink joined to the lines.
TEST(Layout, TheBorderOfADimUnevenScanLeavesNoInkAlongIt) {
  NEED_FONT();
  const int em = 24, w = 1000, h = 520, border_x = 900, border_y = 470;
  GreyPage page(w, h, 200);
  const std::vector<SetLine> set = set_lines(page, 60, 80, em, 40, 8);
  page.light(1.0, 0.75);
  std::mt19937 noise(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t &v = page.at(x, y);
      if (x >= border_x || y >= border_y) v = 54;
      v = static_cast<uint8_t>(std::clamp(static_cast<int>(v) + static_cast<int>(noise() % 17) - 8, 0, 255));
    }
  const reading::PageLayout layout = reading::analyze_page(page.image());
  expect_lines(layout, set, em);
  for (const reading::TextLine &l : layout.lines) {
    const orec_rect_t b = reading::page_box(layout, l.box);
    EXPECT_LT(b.x + b.width, border_x - 60) << "line at " << b.y;
  }
}

// A table ruled around every cell, under a paragraph: each row is one line
// across all its cells (not a column of cells), without the rules' ink.
TEST(Layout, RuledTableReadsRowByRow) {
  NEED_FONT();
  const int em = 20, step = 30, top = 140, rows = 5;
  const int xs[] = {40, 190, 330, 430};
  // Ruled around every cell, or only above and below the table and under
  // its header.
  for (const bool grid : {true, false}) {
    SCOPED_TRACE(grid ? "grid" : "horizontal rules only");
    GreyPage page(520, top + rows * step + 40);
    std::vector<SetLine> set = set_lines(page, 40, 40, em, step, 3, 0, 40);
    const char *const cells[] = {"Name", "Value", "Size", "alpha", "quick", "2343", "beta", "brown", "7872",
                                 "gamma", "jumps", "8002", "delta", "over", "6315"};
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < 3; ++c)
        page.text(pagefix::latin_font(), cells[3 * r + c], em, xs[c] + 10, top + r * step + 22);
      set.push_back({xs[0] + 10, top + r * step + 22});
    }
    for (int r = 0; r <= rows; ++r)
      if (grid || r <= 1 || r == rows) page.rect(xs[0], top + r * step, xs[3] - xs[0] + 1, 1, 0);
    if (grid)
      for (int x : xs) page.rect(x, top, 1, rows * step, 0);
    const reading::PageLayout layout = reading::analyze_page(page.image());
    expect_lines(layout, set, em);
    for (size_t i = 3; i < layout.lines.size(); ++i) {
      const reading::TextLine &l = layout.lines[i];
      EXPECT_GT(reading::page_box(layout, l.box).x + reading::page_box(layout, l.box).width, xs[2] + 20) << "row " << i - 3 << " holds the last cell";
      const int s = layout.scale;
      for (int x : {xs[1], xs[2]})
        EXPECT_EQ(pagefix::ink_in(l.bits, x * s - l.box.x, 0, s, l.bits.height), 0) << "rule in row " << i - 3;
    }
  }
}

TEST(Layout, LineCropsHoldOnlyTheirOwnInk) {
  NEED_FONT();
  // Tight leading: descenders of one line reach below the next line's top.
  GreyPage page(900, 200);
  set_lines(page, 20, 40, 30, 31, 4);
  const reading::PageLayout layout = reading::analyze_page(page.image());
  ASSERT_EQ(layout.lines.size(), 4u);
  long total = 0;
  for (const reading::TextLine &l : layout.lines) {
    EXPECT_EQ(l.bits.width, l.box.width);
    EXPECT_EQ(l.bits.height, l.box.height);
    total += reading::ink_count(l.bits);
  }
  // Every ink pixel of the page is in exactly one line (the i dots too).
  EXPECT_EQ(total, reading::ink_count(layout.binary));
}

TEST(Layout, JapaneseLines) {
  const std::string font = pagefix::japanese_font();
  if (font.empty()) GTEST_SKIP() << "no IPA Gothic";
  GreyPage page(900, 300);
  const char *text[] = {"今日は良い天気ですね。三月の空は青い。",
                        "一二三、川の上に小さな舟がある。", "日本語の文章を読みます。"};
  for (int i = 0; i < 3; ++i) page.text(font, text[i], 32, 30, 60 + i * 56);
  const reading::PageLayout layout = reading::analyze_page(page.image());
  ASSERT_EQ(layout.lines.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(layout.lines[i].box.x, 30, 8);
    EXPECT_LT(layout.lines[i].box.y, 60 + i * 56);
    EXPECT_GT(layout.lines[i].box.y + layout.lines[i].box.height, 60 + i * 56 - 5);
  }
}

TEST(Layout, SingleLineKeepsAllInkButRulesAndPictures) {
  NEED_FONT();
  // Broken strokes: every third column of the text left white.
  GreyPage page(700, 60);
  page.text(pagefix::latin_font(), "broken strokes,     wide gaps", 28, 10, 40);
  for (int x = 0; x < 700; x += 3)
    for (int y = 0; y < 60; ++y) page.at(x, y) = 255;
  page.rect(650, 20, 2, 2, 0);    // a speck
  page.rect(10, 52, 680, 2, 0);   // an underline rule
  reading::LayoutOptions one;
  one.single_line = true;
  reading::BinarizeOptions as_given;  // the rule's ink counted at the input's size
  as_given.upsample_below = -1;
  const reading::PageLayout layout = reading::analyze_page(page.image(), as_given, one);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_EQ(reading::ink_count(layout.lines[0].bits),
            reading::ink_count(layout.binary) - 2 * 680);  // only the rule goes
  EXPECT_GE(layout.lines[0].box.x + layout.lines[0].box.width, 652);
}

TEST(Layout, PagesWithoutTextSayWhy) {
  GreyPage specks(300, 200);
  for (int i = 0; i < 20; ++i) specks.rect(10 + 13 * i, 20 + 7 * i, 2, 2, 0);
  GreyPage rule(300, 200);
  rule.rect(10, 100, 280, 2, 0);
  const std::pair<reading::Image, const char *> cases[] = {
      {GreyPage(300, 200, 255).image(), "blank"},
      {GreyPage(300, 200, 0).image(), "all dark"},
      {GreyPage(300, 200, 120).image(), "one grey level"},
      {specks.image(), "specks"},
      {rule.image(), "rules"},
  };
  for (const auto &[image, reason] : cases) {
    const reading::PageLayout layout = reading::analyze_page(image);
    EXPECT_TRUE(layout.lines.empty()) << reason;
    EXPECT_EQ(layout.width, 300);
    EXPECT_NE(layout.empty_reason.find(reason), std::string::npos) << layout.empty_reason;
  }
}

// The word-wise tests for long runs, which let the layout skip looking for
// rules, against a plain scan: runs starting and ending at every bit of a
// word, across words, at the row's end (padding bits set beyond it); the
// column test on the same bitmaps turned over their diagonal.
TEST(Layout, RunTestsMatchAPlainScan) {
  auto plain = [](const reading::Bitmap &b, int length) {
    for (int y = 0; y < b.height; ++y)
      for (int x = 0, run = 0; x < b.width; ++x)
        if ((run = b.get(x, y) ? run + 1 : 0) >= length) return true;
    return false;
  };
  std::mt19937 random(5);
  int found = 0;
  for (const int width : {32, 40, 95, 96, 131}) {
    for (int start = 0; start < width; start += 3)
      for (const int run : {31, 32, 33, 40, 63, 64, 65, 90}) {
        if (start + run > width) continue;
        reading::Bitmap b = reading::Bitmap::blank(width, 3);
        for (int x = start; x < start + run; ++x) b.set(x, 1);
        // Scattered ink that never makes a long run on its own.
        for (int x = 0; x < width; ++x)
          if (random() % 3 == 0 && x % 8 != 7) b.set(x, 2);
        reading::Bitmap turned = reading::Bitmap::blank(3, width);
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < width; ++x)
            if (b.get(x, y)) turned.set(y, x);
        reading::PixPtr pix = reading::to_pix(b), turned_pix = reading::to_pix(turned);
        // Padding bits past the width are no pixels.
        auto pad = [](Pix *p) {
          const int w = pixGetWidth(p), wpl = pixGetWpl(p);
          if (w % 32)
            for (int y = 0; y < pixGetHeight(p); ++y)
              pixGetData(p)[y * wpl + wpl - 1] |= (l_uint32{1} << (32 - w % 32)) - 1;
        };
        pad(pix.get());
        pad(turned_pix.get());
        for (const int length : {1, 2, 3, 5, 32, 33, 40, 64, 65}) {
          SCOPED_TRACE("width " + std::to_string(width) + " start " + std::to_string(start) +
                       " run " + std::to_string(run) + " length " + std::to_string(length));
          const bool expected = plain(b, length);
          found += expected;
          if (length >= 32) EXPECT_EQ(reading::has_row_run(pix.get(), length), expected);
          EXPECT_EQ(reading::has_column_run(turned_pix.get(), length), expected);
        }
      }
  }
  EXPECT_GT(found, 100);
}

// Conversions to the library's images and back, across word boundaries,
// with junk in the library's row padding.
TEST(Layout, BitmapsConvertBothWays) {
  std::mt19937 random(3);
  for (const int width : {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 100}) {
    SCOPED_TRACE("width " + std::to_string(width));
    reading::Bitmap b = reading::Bitmap::blank(width, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < width; ++x)
        if (random() % 2) b.set(x, y);
    const reading::PixPtr pix = reading::to_pix(b);
    bool same = true;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < width; ++x) {
        l_uint32 v = 0;
        pixGetPixel(pix.get(), x, y, &v);
        same = same && (v != 0) == b.get(x, y);
      }
    EXPECT_TRUE(same);
    const int wpl = pixGetWpl(pix.get());
    if (width % 32)
      for (int y = 0; y < 4; ++y)
        pixGetData(pix.get())[y * wpl + wpl - 1] |= (l_uint32{1} << (32 - width % 32)) - 1;
    const reading::Bitmap back = reading::to_bitmap(pix.get());
    EXPECT_EQ(back.width, width);
    EXPECT_EQ(back.bits, b.bits);
  }
}

}  // namespace
