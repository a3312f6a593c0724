// The overlay: an RGB picture of the page as cut (turned by the skew),
// with line and character boxes and readings drawn in their colours.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include "read/layout.h"
#include "read/overlay.h"
#include "read/page_fixture.h"

namespace {

void rgb_at(const reading::Image &im, int x, int y, int &r, int &g, int &b) {
  l_uint32 v = 0;
  pixGetPixel(im.pix.get(), x, y, &v);
  extractRGBValues(v, &r, &g, &b);
}

reading::Document one_char_document(const orec_rect_t &box, bool rejected) {
  reading::ReadChar c;
  c.box = box;
  c.text = rejected ? "\xEF\xBF\xBD" : "A";
  c.rejected = rejected;
  reading::ReadWord w;
  w.box = box;
  w.chars.push_back(c);
  reading::ReadLine l;
  l.box = box;
  l.words.push_back(w);
  reading::ReadBlock b;
  b.lines.push_back(l);
  reading::ReadPage p;
  p.blocks.push_back(b);
  reading::Document d;
  d.source = "test";
  d.pages.push_back(p);
  return d;
}

TEST(Overlay, BoxesAndReadingsOverTheTurnedInput) {
  if (pagefix::latin_font().empty()) GTEST_SKIP() << "no DejaVu Sans";
  // Small text is laid out at twice its size; the overlay is at the input's.
  for (int em : {30, 16}) {
    SCOPED_TRACE("em " + std::to_string(em));
    pagefix::GreyPage page(20 * em, 7 * em);
    page.text(pagefix::latin_font(), "Overlay lines and boxes", em, 40, em * 8 / 3);
    page.text(pagefix::latin_font(), "over the page as it was cut", em, 40, em * 14 / 3);
    const reading::Image input = pagefix::rotated(page.image(), 2.0);
    const reading::PageLayout layout = reading::analyze_page(input);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.scale, em < 20 ? 2 : 1);
    const orec_rect_t line = reading::page_box(layout, layout.lines[0].box);
    const orec_rect_t ch{line.x, line.y, 20, line.height};
    const std::string path = pagefix::write_file("overlay.png", {});
    reading::write_overlay(path, layout, one_char_document(ch, false), 1, &input);
    const std::vector<reading::Image> back = reading::read_image(path);
    ASSERT_EQ(back.size(), 1u);
    const reading::Image &im = back[0];
    ASSERT_EQ(im.depth(), 32);
    EXPECT_EQ(im.width(), layout.binary.width / layout.scale);
    EXPECT_EQ(im.height(), layout.binary.height / layout.scale);
    int r, g, b;
    // The character's box (green) on its left edge, the line's (blue) on its
    // right edge, and the reading (dark red) above the character.
    rgb_at(im, ch.x, ch.y + ch.height / 2, r, g, b);
    EXPECT_GT(g, 120);
    EXPECT_LT(r, 60);
    rgb_at(im, line.x + line.width - 1, line.y + line.height / 2, r, g, b);
    EXPECT_GT(b, 200);
    EXPECT_LT(r, 60);
    long red = 0;
    for (int y = std::max(0, ch.y - 14); y < ch.y; ++y)
      for (int x = ch.x; x < ch.x + 16; ++x) {
        rgb_at(im, x, y, r, g, b);
        red += r > 150 && g < 60;
      }
    EXPECT_GT(red, 5);
    // The page under the boxes is faded, never black.
    for (int x = 0; x < im.width(); x += 7) {
      rgb_at(im, x, im.height() / 2, r, g, b);
      EXPECT_GE(r + g + b, 3 * 100);
    }
  }
}

TEST(Overlay, RejectedCharacterIsRedAndPagesGetTheirOwnFile) {
  pagefix::GreyPage page(100, 60);
  page.rect(20, 20, 30, 20, 0);
  const reading::PageLayout layout = reading::analyze_page(page.image());
  const reading::Image im =
      reading::draw_overlay(layout, one_char_document({20, 20, 30, 20}, true), 1, nullptr);
  int r, g, b;
  rgb_at(im, 20, 30, r, g, b);
  EXPECT_GT(r, 180);
  EXPECT_LT(g, 60);
  EXPECT_EQ(reading::overlay_path("out.png", 1, 1), "out.png");
  EXPECT_EQ(reading::overlay_path("dir.v2/out.png", 2, 3), "dir.v2/out-2.png");
  EXPECT_EQ(reading::overlay_path("dir.v2/out", 3, 3), "dir.v2/out-3");
  EXPECT_EQ(reading::overlay_path(".png", 2, 3), ".png-2");
}

}  // namespace
