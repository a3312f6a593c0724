// The scan-like share of the degradation model.
#include <gtest/gtest.h>

#include <cmath>

#include "degrade.h"
#include "samples.h"
#include "train_digits.h"

namespace {

using namespace builder;

// A one-pixel ring, the thinnest stroke a light face gives at small sizes.
Glyph thin_ring() {
  Glyph ring = Glyph::blank(30, 30);
  for (int a = 0; a < 720; ++a) {
    double t = a * 3.14159265358979 / 360;
    ring.set(15 + static_cast<int>(std::lround(13 * std::cos(t))), 15 + static_cast<int>(std::lround(13 * std::sin(t))));
  }
  return ring;
}

bool same(const Glyph &a, const Glyph &b) { return a.width == b.width && a.height == b.height && a.bits == b.bits; }

TEST(BuilderDegradeScan, ShareSplitsTheCopiesAndLeavesTheOthersAsTheyWere) {
  const Glyph ring = thin_ring();
  const DegradeOptions print = DegradeOptions::print();
  DegradeOptions mixed = print;
  mixed.scan_share = 0.5;
  int scanned = 0;
  const int n = 200;
  for (uint64_t seed = 1; seed <= n; ++seed) {
    Glyph m = degrade(ring, seed, mixed);
    bool as_print = same(m, degrade(ring, seed, print));
    bool as_scan = same(m, degrade(ring, seed, print.scanned()));
    EXPECT_TRUE(as_print || as_scan) << seed;
    scanned += as_scan && !as_print;
    // scan_like tells which of the two the copy is.
    if (as_print != as_scan) EXPECT_EQ(scan_like(seed, mixed), as_scan) << seed;
    EXPECT_FALSE(scan_like(seed, print));
    EXPECT_TRUE(scan_like(seed, print.scanned()) && scan_like(seed, print.small_scanned()));
  }
  EXPECT_GT(scanned, n * 35 / 100);
  EXPECT_LT(scanned, n * 65 / 100);
  // Share 1 is the scan model itself.
  mixed.scan_share = 1;
  EXPECT_TRUE(same(degrade(ring, 3, mixed), degrade(ring, 3, DegradeOptions::scan())));
}

TEST(BuilderDegradeScan, ScansBreakThinStrokesThatPrintCopiesKeep) {
  const Glyph ring = thin_ring();
  DegradeOptions print = DegradeOptions::print(), scan = DegradeOptions::scan();
  print.thicken_prob = print.thin_prob = scan.thicken_prob = scan.thin_prob = 0;
  int broken_print = 0, broken_scan = 0;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    Glyph p = degrade(ring, seed, print), s = degrade(ring, seed, scan);
    broken_print += ink_count(p) * 2 < ink_count(ring);
    broken_scan += ink_count(s) * 2 < ink_count(ring) || count_pieces(s) > 3;
  }
  EXPECT_EQ(broken_print, 0);
  EXPECT_GT(broken_scan, 10);
  // Scan parameters: blur always on, tighter threshold, more specks, no rescue.
  EXPECT_DOUBLE_EQ(scan.blur_min, 0.6);
  EXPECT_DOUBLE_EQ(scan.blur_sigma, 1.2);
  EXPECT_DOUBLE_EQ(scan.threshold_jitter, 0.08);
  EXPECT_DOUBLE_EQ(scan.noise, 0.005);
  EXPECT_FALSE(scan.keep_thin_strokes);
}

TEST(BuilderDegradeScan, ScannedKeepsTheGeometryOfItsModel) {
  DegradeOptions hw = DegradeOptions::handwriting().scanned();
  EXPECT_DOUBLE_EQ(hw.elastic, DegradeOptions::handwriting().elastic);
  EXPECT_DOUBLE_EQ(hw.shear, DegradeOptions::handwriting().shear);
  EXPECT_DOUBLE_EQ(hw.scan_share, 0);
}

// Without scan masks the scan-like copies of a rendering, and only they, stop
// shaping the signature masks; the samples themselves stay the same.
TEST(BuilderDegradeScan, ScanCopiesLeaveTheMasksWhenAsked) {
  const std::vector<FontFace> face = {FontFace{testtrain::kFonts + "DejaVuSans.ttf", 0, "DejaVu", ""}};
  FontSampleOptions o;
  o.codepoints = {'a', 'e', 's'};
  o.em_sizes = {32};
  o.degraded = 8;
  o.degrade.scan_share = 0.5;
  o.light_copies = 1;
  const std::vector<Sample> with = render_samples(face, o);
  o.scans_shape_preselection = false;
  const std::vector<Sample> without = render_samples(face, o);
  ASSERT_EQ(with.size(), without.size());
  int left_out = 0;
  for (size_t i = 0; i < with.size(); ++i) {
    EXPECT_TRUE(same(with[i].glyph, without[i].glyph)) << i;
    EXPECT_TRUE(with[i].shapes_preselection);
    const bool copy = with[i].source.find('#') != std::string::npos;
    if (!copy) EXPECT_TRUE(without[i].shapes_preselection) << with[i].source;
    left_out += !without[i].shapes_preselection;
  }
  // About half of the 27 copies (one light one per character) are scan-like.
  EXPECT_GT(left_out, 6);
  EXPECT_LT(left_out, 21);
  // A scan model leaves every copy out.
  o.degrade = DegradeOptions::scan();
  o.light_copies = 0;
  for (const Sample &s : render_samples(face, o))
    EXPECT_EQ(s.shapes_preselection, s.source.find('#') == std::string::npos) << s.source;
}

// An e-like ring of 2-pixel strokes closed by a 1-pixel bar: two loops,
// of which the light side of a scan opens one by wiping out the bar.
Glyph barred_ring() {
  Glyph g = Glyph::blank(24, 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const double r = std::hypot(x - 11.5, y - 11.5);
      if ((r >= 9 && r < 11) || (y == 12 && r < 9)) g.set(x, y);
    }
  return g;
}

TEST(BuilderDegradeScan, LoopsAreCountedInTheBackground) {
  Glyph open = thin_ring();
  for (int y = 0; y < open.height; ++y)
    for (int x = 20; x < open.width; ++x) open.clear(x, y);
  Glyph diagonal = Glyph::blank(3, 3);  // background touching only at corners stays apart
  for (int k : {1, 3, 5, 7}) diagonal.set(k % 3, k / 3);
  const struct {
    const char *name;
    Glyph glyph;
    int loops;
  } cases[] = {{"blank", Glyph::blank(5, 5), 0}, {"open arc", open, 0}, {"ring", thin_ring(), 1},
               {"barred ring", barred_ring(), 2}, {"diamond of four pixels", diagonal, 1}};
  for (const auto &c : cases) EXPECT_EQ(count_loops(c.glyph), c.loops) << c.name;
}

TEST(BuilderDegradeScan, SmallScansThatKeepLoopsNeverOpenOne) {
  const Glyph e = barred_ring();
  DegradeOptions small = DegradeOptions::print().small_scanned();
  small.noise = 0;  // flipped pixels would open loops after the choice
  DegradeOptions looped = small;
  looped.keep_loops = true;
  int opened = 0, opened_looped = 0;
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    opened += count_loops(degrade(e, seed, small)) < 2;
    const Glyph kept = degrade(e, seed, looped);
    opened_looped += count_loops(kept) < 2;
    // Copies that keep their loops anyway are the same either way.
    if (count_loops(degrade(e, seed, small)) == 2) EXPECT_TRUE(same(kept, degrade(e, seed, small))) << seed;
  }
  EXPECT_GT(opened, 10);
  EXPECT_EQ(opened_looped, 0);
  EXPECT_FALSE(small.keep_loops);
}

}  // namespace
