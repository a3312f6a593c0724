// Binarization: grey ink on white stays ink, light on dark is turned,
// uneven light goes local and keeps the text, overrides are obeyed, pages
// without contrast have no ink, small grey text is thresholded at twice its
// size, faint strokes beside heavy ones survive the local threshold, and
// 1-bit input is kept as it is.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <string>
#include <vector>

#include "read/binarize.h"
#include "read/engine.h"
#include "read/page_fixture.h"
#include "read/pix.h"

namespace {

using pagefix::GreyPage;
using pagefix::ink_in;
using reading::BinarizeOptions;
using reading::Polarity;

TEST(Binarize, GreyGlyphOnWhiteIsInk) {
  GreyPage page(40, 40);
  page.rect(10, 5, 8, 30, 170);  // a grey stroke, 170 on 255
  for (bool glyph : {false, true}) {
    const reading::Binarized b =
        glyph ? reading::binarize_glyph(page.image()) : reading::binarize(page.image());
    EXPECT_FALSE(b.inverted);
    EXPECT_EQ(ink_in(b.bits, 10, 5, 8, 30), 8 * 30);
    EXPECT_EQ(reading::ink_count(b.bits), 8 * 30);
  }
}

TEST(Binarize, LightOnDarkIsFoundAndTurned) {
  GreyPage page(60, 40, 20);
  page.rect(10, 10, 30, 6, 230);
  for (bool glyph : {false, true}) {
    const reading::Binarized b =
        glyph ? reading::binarize_glyph(page.image()) : reading::binarize(page.image());
    EXPECT_TRUE(b.inverted);
    EXPECT_EQ(reading::ink_count(b.bits), 30 * 6);
  }
  // 1-bit light on dark too.
  const reading::Binarized one = reading::binarize(pagefix::one_bit(page.image()));
  EXPECT_TRUE(one.inverted);
  EXPECT_EQ(reading::ink_count(one.bits), 30 * 6);
}

TEST(Binarize, GlyphCroppedToItsInkIsNotTurned) {
  // A hyphen cropped to its ink fills the image; a bold H nearly does.
  GreyPage hyphen(12, 4, 0);
  const reading::Binarized h = reading::binarize_glyph(hyphen.image());
  EXPECT_FALSE(h.inverted);
  EXPECT_EQ(reading::ink_count(h.bits), 48);
  GreyPage bold(20, 20, 255);
  bold.rect(0, 0, 7, 20, 0);
  bold.rect(13, 0, 7, 20, 0);
  bold.rect(7, 8, 6, 5, 0);
  EXPECT_FALSE(reading::binarize_glyph(bold.image()).inverted);
  // A bold O cropped to its ink: most of its border and of its area is ink,
  // in grey and in 1-bit form; only a page would take that as light on dark.
  GreyPage ring(20, 20, 0);
  ring.rect(6, 6, 8, 8, 255);
  ring.rect(0, 0, 2, 1, 255);
  ring.rect(18, 19, 2, 1, 255);
  EXPECT_FALSE(reading::binarize_glyph(ring.image()).inverted);
  EXPECT_FALSE(reading::binarize_glyph(pagefix::one_bit(ring.image())).inverted);
  EXPECT_TRUE(reading::binarize(pagefix::one_bit(ring.image())).inverted);
}

TEST(Binarize, UnevenLightIsThresholdedLocally) {
  // Text under a light that falls from full on the left to 45 % on the
  // right: the right margin is darker than the text on the left.
  const std::string font = pagefix::latin_font();
  if (font.empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  GreyPage page(900, 200);
  page.text(font, "Uneven light on a scanned page", 40, 20, 80, 30);
  page.text(font, "falls across the lines of text", 40, 20, 150, 30);
  page.light(1.0, 0.45);
  const reading::Binarized b = reading::binarize(page.image());
  EXPECT_TRUE(b.local);
  EXPECT_GT(b.background_spread, 60);
  // The text on both ends is there and the dark right margin is paper.
  EXPECT_GT(ink_in(b.bits, 20, 40, 150, 120), 1000);
  EXPECT_GT(ink_in(b.bits, 500, 40, 150, 120), 1000);
  EXPECT_LT(ink_in(b.bits, 820, 0, 80, 200), 20);
  // The same page under an even light is thresholded globally.
  GreyPage even(900, 200);
  even.text(font, "Uneven light on a scanned page", 40, 20, 80, 30);
  const reading::Binarized g = reading::binarize(even.image());
  EXPECT_FALSE(g.local);
  EXPECT_GT(g.threshold, 30);
  EXPECT_LT(g.threshold, 255);
}

TEST(Binarize, GrainOnThePaperIsThresholdedLocally) {
  // The even page of a scanner: the paper's levels spread by sensor grain.
  // Dense script goes local; the text is kept whole, the grain stays paper.
  const std::string font = pagefix::latin_font();
  if (font.empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  GreyPage page(600, 120, 235);
  page.text(font, "Grain on a scanned page", 40, 20, 80, 30);
  uint32_t seed = 12345;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 600; ++x) {
      seed = seed * 1103515245u + 12345u;
      uint8_t &v = page.at(x, y);
      v = static_cast<uint8_t>(std::clamp(static_cast<int>(v) + static_cast<int>((seed >> 16) % 13) - 6, 0, 255));
    }
  BinarizeOptions dense;
  dense.dense_script = true;
  const reading::Binarized b = reading::binarize(page.image(), dense);
  EXPECT_TRUE(b.local);
  EXPECT_GT(ink_in(b.bits, 20, 40, 500, 60), 2000);
  EXPECT_LT(ink_in(b.bits, 0, 90, 600, 30), 20);
  // The same page without grain keeps one threshold.
  GreyPage flat(600, 120, 235);
  flat.text(font, "Grain on a scanned page", 40, 20, 80, 30);
  EXPECT_FALSE(reading::binarize(flat.image(), dense).local);
  // Latin text goes local on grainy paper too, and keeps its strokes.
  const reading::Binarized latin = reading::binarize(page.image());
  EXPECT_TRUE(latin.local);
  EXPECT_GT(ink_in(latin.bits, 20, 40, 500, 60), 2000);
  EXPECT_LT(ink_in(latin.bits, 0, 90, 600, 30), 20);
  EXPECT_FALSE(reading::binarize(flat.image()).local);
}

TEST(Binarize, FaintThinStrokesBesideHeavyOnesStayInk) {
  // Blurred print, thresholded locally: a faint thin stroke (a voicing
  // mark, a serif's hairline) just beside heavy strokes is ink, and so are
  // the heavy ones; the grey gap left between two of them by blur is mostly
  // paper (one window's threshold alone keeps the gap and loses the stroke).
  GreyPage page(120, 60, 230);
  page.rect(20, 10, 10, 40, 40);
  page.rect(33, 10, 10, 40, 40);
  page.rect(30, 10, 3, 40, 150);  // the filled gap
  page.rect(46, 10, 2, 20, 180);  // the faint stroke
  page.rect(48, 10, 1, 20, 200);
  BinarizeOptions local;
  local.method = reading::ThresholdMethod::local;
  const reading::Binarized b = reading::binarize(page.image(), local);
  ASSERT_TRUE(b.local);
  EXPECT_EQ(ink_in(b.bits, 20, 12, 10, 36), 10 * 36);
  EXPECT_EQ(ink_in(b.bits, 33, 12, 10, 36), 10 * 36);
  EXPECT_LT(ink_in(b.bits, 30, 12, 3, 36), 3 * 36 / 2);
  EXPECT_EQ(ink_in(b.bits, 46, 12, 2, 16), 2 * 16);
  EXPECT_LT(ink_in(b.bits, 60, 0, 60, 60), 5);
}

TEST(Binarize, SmallGreyTextIsThresholdedAtTwiceItsSize) {
  const std::string font = pagefix::latin_font();
  if (font.empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  BinarizeOptions small;
  small.upsample_below = 18;
  // Local thresholds too, whose pass at the image's size is skipped when
  // the text will surely be doubled.
  for (auto method : {reading::ThresholdMethod::automatic, reading::ThresholdMethod::local})
    for (int em : {11, 14, 40}) {
      SCOPED_TRACE("em " + std::to_string(em) +
                   (method == reading::ThresholdMethod::local ? " local" : ""));
      GreyPage page(20 * em, 3 * em);
      page.text(font, "Small text, doubled", em, em / 2, 2 * em);
      BinarizeOptions as_given, doubled = small;
      as_given.method = doubled.method = method;
      const reading::Binarized once = reading::binarize(page.image(), as_given);
      const reading::Binarized b = reading::binarize(page.image(), doubled);
      EXPECT_EQ(b.local, method == reading::ThresholdMethod::local);
      EXPECT_EQ(once.scale, 1);
      ASSERT_EQ(b.scale, em < 20 ? 2 : 1);
      EXPECT_EQ(b.bits.width, page.image().width() * b.scale);
      EXPECT_EQ(b.bits.height, page.image().height() * b.scale);
      // The same ink, in four times the pixels.
      const double ratio = static_cast<double>(reading::ink_count(b.bits)) /
                           static_cast<double>(reading::ink_count(once.bits));
      EXPECT_NEAR(ratio, b.scale * b.scale, 0.25 * b.scale * b.scale);
    }
  // Specks and 1-bit pages stay as they are.
  GreyPage specks(200, 100);
  for (int k = 0; k < 30; ++k) specks.rect((k * 37) % 190 + 3, (k * 53) % 90 + 3, 3, 5, 0);
  EXPECT_EQ(reading::binarize(specks.image(), small).scale, 1);
  GreyPage text(280, 60);
  text.text(font, "Small text", 14, 7, 30);
  EXPECT_EQ(reading::binarize(pagefix::one_bit(text.image()), small).scale, 1);
}

TEST(Binarize, CubicDoublingKeepsLevelsAndEdges) {
  // A flat grey stays flat; a step from black to grey stays a step of one
  // pixel of the input, black below 0 clipped, little overshoot.
  GreyPage page(9, 5, 200);
  page.rect(0, 0, 4, 5, 0);
  page.rect(7, 0, 2, 5, 200);
  reading::PixPtr big = reading::scale_grey_2x_cubic(page.image().pix.get());
  ASSERT_EQ(pixGetWidth(big.get()), 18);
  ASSERT_EQ(pixGetHeight(big.get()), 10);
  for (int y = 0; y < 10; ++y) {
    l_uint32 v = 0;
    std::vector<int> row;
    for (int x = 0; x < 18; ++x) {
      pixGetPixel(big.get(), x, y, &v);
      row.push_back(static_cast<int>(v));
    }
    for (int x = 0; x < 7; ++x) EXPECT_EQ(row[x], 0) << x;
    for (int x = 7; x < 9; ++x) EXPECT_GT(row[x], 0) << x;
    for (int x = 7; x < 9; ++x) EXPECT_LT(row[x], 200) << x;
    for (int x = 10; x < 18; ++x) EXPECT_NEAR(row[x], 200, 10) << x;
    EXPECT_EQ(row[17], 200);
  }
}

TEST(Binarize, LocalThresholdAndSharpeningMatchTheLibrary) {
#if !defined(__x86_64__)
  // The imaging library's own float arithmetic differs elsewhere (x87 extended
  // precision on 32-bit x86, fused multiply-adds on ARM); ours is the same on
  // every processor, so the comparison is made where the library's is too.
  GTEST_SKIP() << "the library's rounding is compared on x86-64";
#endif
  // The running-sum threshold and unsharp mask give the library's bits and
  // levels on every kind of page: noise, text under grain and uneven light, flat grey, hard steps
  // between black and white, windows that just fit, widths off the word
  // size, a window too large for 32-bit sums of squares, and a page wide
  // enough for the library to work in tiles.
  const std::string font = pagefix::latin_font();
  std::vector<GreyPage> pages;
  uint32_t seed = 777;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  // Noise: enough windows for the rounding of the mean square to tell.
  GreyPage noise(600, 401);
  for (int y = 0; y < 401; ++y)
    for (int x = 0; x < 600; ++x) noise.at(x, y) = static_cast<uint8_t>(next() % 256);
  pages.push_back(noise);
  GreyPage bright(310, 305);
  for (int y = 0; y < 305; ++y)
    for (int x = 0; x < 310; ++x)
      bright.at(x, y) = static_cast<uint8_t>(next() % 16 ? 225 + next() % 31 : 150 + next() % 75);
  pages.push_back(bright);
  GreyPage text(333, 90, 220);
  if (!font.empty()) text.text(font, "Grain, light and blur", 28, 10, 60, 40);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 333; ++x)
      text.at(x, y) = static_cast<uint8_t>(std::clamp(text.at(x, y) + static_cast<int>(next() % 17) - 8, 0, 255));
  text.light(1.0, 0.5);
  pages.push_back(text);
  pages.emplace_back(40, 40, 128);
  GreyPage steps(64, 21, 255);
  for (int x = 0; x < 64; x += 8) steps.rect(x, 0, 4, 21, 0);
  pages.push_back(steps);
  GreyPage wide(4100, 40, 230);
  for (int k = 0; k < 300; ++k) wide.rect(static_cast<int>(next() % 4090), static_cast<int>(next() % 30), 6, 9, 30);
  pages.push_back(wide);
  int compared = 0;
  for (const GreyPage &page : pages) {
    const reading::Image image = page.image();
    Pix *grey = image.pix.get();
    const int w = pixGetWidth(grey), h = pixGetHeight(grey);
    for (int half : {1, 2})
      for (float fract : {0.5f, 0.3f}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " sharpened " +
                     std::to_string(half) + " " + std::to_string(fract));
        reading::PixPtr expected(pixUnsharpMaskingGray(grey, half, fract));
        l_int32 same = 0;
        ASSERT_EQ(pixEqual(expected.get(), reading::unsharp_mask_grey(grey, half, fract).get(), &same), 0);
        EXPECT_TRUE(same);
      }
    for (int half : {2, 8, 25, 40, 150})
      for (float k : {0.15f, 0.2f, 0.34f}) {
        if (2 * half + 3 > std::min(w, h)) continue;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " half " +
                     std::to_string(half) + " k " + std::to_string(k));
        Pix *expected = nullptr;
        ASSERT_EQ(pixSauvolaBinarizeTiled(grey, half, k, std::max(1, w / 2000), 1, nullptr, &expected), 0);
        reading::PixPtr owner(expected);
        reading::PixPtr got = reading::sauvola_binarize(grey, half, k);
        l_int32 same = 0;
        ASSERT_EQ(pixEqual(expected, got.get(), &same), 0);
        EXPECT_TRUE(same);
        ++compared;
      }
  }
  EXPECT_EQ(compared, 60);
  const reading::Image small = GreyPage(20, 20).image();
  EXPECT_THROW(reading::sauvola_binarize(small.pix.get(), 9, 0.2f), reading::Error);
  EXPECT_THROW(reading::unsharp_mask_grey(small.pix.get(), 3, 0.5f), reading::Error);
}

TEST(Binarize, OverridesAreObeyed) {
  GreyPage page(30, 10);
  page.rect(0, 0, 10, 10, 100);
  page.rect(10, 0, 10, 10, 180);
  BinarizeOptions low;
  low.threshold = 150;  // only the darker square is ink
  EXPECT_EQ(reading::ink_count(reading::binarize(page.image(), low).bits), 100);
  BinarizeOptions high;
  high.threshold = 200;
  EXPECT_EQ(reading::ink_count(reading::binarize(page.image(), high).bits), 200);
  BinarizeOptions invert = high;
  invert.polarity = Polarity::light_on_dark;  // the white third is ink
  const reading::Binarized inv = reading::binarize(page.image(), invert);
  EXPECT_TRUE(inv.inverted);
  EXPECT_EQ(reading::ink_count(inv.bits), 100);
  EXPECT_EQ(ink_in(inv.bits, 20, 0, 10, 10), 100);
}

TEST(Binarize, NoContrastMeansNoInk) {
  for (uint8_t level : {uint8_t{255}, uint8_t{0}, uint8_t{128}}) {
    GreyPage page(50, 50, level);
    page.at(3, 3) = static_cast<uint8_t>(level ^ 8);  // a little noise
    const reading::Binarized b = reading::binarize(page.image());
    EXPECT_TRUE(b.uniform) << int(level);
    EXPECT_EQ(reading::ink_count(b.bits), 0) << int(level);
  }
  // A dark glyph without contrast fills its box; a light one is blank.
  EXPECT_EQ(reading::ink_count(reading::binarize_glyph(GreyPage(5, 5, 10).image()).bits), 25);
  EXPECT_EQ(reading::ink_count(reading::binarize_glyph(GreyPage(5, 5, 250).image()).bits), 0);
}

TEST(Binarize, OneBitInputIsKept) {
  reading::Bitmap bits = reading::Bitmap::blank(33, 9);
  for (int x = 0; x < 33; x += 3) bits.set(x, x % 9);
  const reading::Binarized b = reading::binarize(reading::image_from_bitmap(bits));
  EXPECT_EQ(b.bits.bits, bits.bits);
  EXPECT_EQ(b.threshold, -1);
}

TEST(Binarize, GlyphFromAJpegFile) {
  GreyPage page(40, 40);
  page.rect(12, 6, 14, 28, 60);
  const std::string path =
      pagefix::write_file("glyph.jpg", pagefix::encode(page.image(), "jpeg"));
  const reading::Bitmap g = reading::read_glyph(path);
  EXPECT_GT(ink_in(g, 12, 6, 14, 28), 14 * 28 - 20);
  EXPECT_LT(reading::ink_count(g), 14 * 28 + 20);
}

}  // namespace
