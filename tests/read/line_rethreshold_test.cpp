// A grey line read poorly thresholded again: its hairlines kept at a
// darker-keeping level, pieces of the box not touching the line left out,
// and the better-scored reading kept only by a margin.
#include <gtest/gtest.h>

#include <string>

#include "read/layout.h"
#include "read/line_rethreshold.h"
#include "read/page_fixture.h"

namespace {

using pagefix::GreyPage;

constexpr int kRings = 6, kTop = 40, kHeight = 30, kStem = 6, kRingWidth = 24, kPitch = 34, kLeft = 20;
constexpr uint8_t kHairline = 170;

// Rings of black stems joined by light grey hairlines (as a high-contrast
// o thresholded for the whole page), a light grey speck between each pair.
GreyPage ring_line() {
  GreyPage page(kLeft * 2 + kRings * kPitch, kTop * 2 + kHeight);
  for (int i = 0; i < kRings; ++i) {
    const int x = kLeft + i * kPitch;
    page.rect(x, kTop, kStem, kHeight, 0);
    page.rect(x + kRingWidth - kStem, kTop, kStem, kHeight, 0);
    page.rect(x + kStem, kTop, kRingWidth - 2 * kStem, 2, kHairline);
    page.rect(x + kStem, kTop + kHeight - 2, kRingWidth - 2 * kStem, 2, kHairline);
    if (i + 1 < kRings) page.rect(x + kRingWidth + 3, kTop + kHeight / 2, 3, 3, kHairline);
  }
  return page;
}

// Ink of the line's bits over a rectangle of the page.
long ink_at(const reading::TextLine &line, int scale, int x, int y, int w, int h) {
  return pagefix::ink_in(line.bits, x * scale - line.box.x, y * scale - line.box.y, w * scale, h * scale);
}

TEST(LineRethreshold, DarkerLevelKeepsHairlinesButNotLoosePieces) {
  const reading::Image image = ring_line().image();
  const reading::PageLayout layout = reading::analyze_page(image);
  ASSERT_EQ(layout.lines.size(), 1u);
  ASSERT_TRUE(reading::can_rethreshold(image, layout));
  const reading::TextLine &line = layout.lines[0];
  const int s = layout.scale;
  const int hair_x = kLeft + kStem + 2, hair_w = kRingWidth - 2 * kStem - 4;
  ASSERT_EQ(ink_at(line, s, hair_x, kTop, hair_w, 2), 0) << "the page's threshold should drop the hairline";

  reading::TextLine darker = line;
  darker.bits = reading::line_at_level(image, layout, line, 180);
  ASSERT_EQ(darker.bits.width, line.bits.width);
  ASSERT_EQ(darker.bits.height, line.bits.height);
  for (int i = 0; i < kRings; ++i) {
    const int x = hair_x + i * kPitch;
    EXPECT_GT(ink_at(darker, s, x, kTop, hair_w, 2), 0) << "ring " << i;
    EXPECT_GT(ink_at(darker, s, x, kTop + kHeight - 2, hair_w, 2), 0) << "ring " << i;
    if (i + 1 < kRings)
      EXPECT_EQ(ink_at(darker, s, kLeft + i * kPitch + kRingWidth + 2, kTop + kHeight / 2 - 1, 5, 5), 0)
          << "speck " << i;
  }
}

// A line of characters `width` wide each, scored alike, 20 pixels high.
reading::ReadLine scored_line(const std::string &text, uint16_t score, int count = 3, int width = 10) {
  reading::ReadLine read;
  read.box = {0, 0, count * width, 20};
  read.words.emplace_back();
  for (int i = 0; i < count; ++i) {
    reading::ReadChar c;
    c.box = {i * width, 0, width, 20};
    c.text = text;
    c.score = score;
    read.words.back().chars.push_back(c);
  }
  return read;
}

TEST(LineRethreshold, AWholeLetterOutweighsItsPiecesReadSurely) {
  // Letters broken into two narrow pieces read as i with confidence, and
  // the same letters whole, a little less surely.
  const reading::ReadLine pieces = scored_line("i", 10000, 8, 4), whole = scored_line("n", 9400, 4, 10);
  EXPECT_GT(reading::reading_value(whole), reading::reading_value(pieces));
  // One reading scored better throughout is worth more.
  EXPECT_GT(reading::reading_value(scored_line("n", 9000)), reading::reading_value(scored_line("n", 8000)));
  EXPECT_EQ(reading::reading_value(reading::ReadLine{}), 0);
}

TEST(LineRethreshold, KeepsTheRereadingOnlyWhenClearlyBetter) {
  const reading::Image grey = ring_line().image();
  const reading::Image bits = pagefix::one_bit(grey);
  struct Case {
    const reading::Image *image;
    uint16_t first, again;
    const char *kept;
    int reads;  // readings asked for: 180 joins the rings, 160 leaves them
    int first_count = 3, first_width = 10, again_count = 3, again_width = 10;
  };
  const Case cases[] = {
      {&grey, 5000, 9000, "again", 1},  // poor, much better again
      {&grey, 5000, 5200, "first", 1},  // better within the margin
      {&grey, 9800, 9999, "first", 0},  // read well: not tried
      {&bits, 5000, 9000, "first", 0},  // 1-bit: left as it is
      // Pieces read surely against whole letters read a little less so.
      {&grey, 9600, 9400, "again", 1, 12, 4, 6, 8},
      {&grey, 9600, 9400, "first", 1, 12, 4, 12, 4},  // as many: the mean decides
  };
  for (const Case &c : cases) {
    const reading::PageLayout layout = reading::analyze_page(*c.image);
    ASSERT_EQ(layout.lines.size(), 1u);
    int reads = 0;
    const reading::ReadLine kept =
        reading::reread_darker(*c.image, layout, layout.lines[0],
                               scored_line("first", c.first, c.first_count, c.first_width),
                               [&](const reading::TextLine &) {
                                 ++reads;
                                 return scored_line("again", c.again, c.again_count, c.again_width);
                               });
    EXPECT_EQ(kept.words[0].chars[0].text, c.kept) << c.first << " " << c.again;
    EXPECT_EQ(reads, c.reads) << c.first << " " << c.again;
  }
}

}  // namespace
