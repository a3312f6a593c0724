// Sub-rectangle recognition: the tightening operation, the argument checks
// in their order, and the copy-out rules with the exclusion list.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rec/rec_fixture.h"
#include "rec/tighten.h"

namespace {

using Codes = std::vector<uint16_t>;
// The marker differs from the 0 used as padding and from every code the models here hold, so an
// entry still equal to it was not written.
constexpr uint16_t U = 0xEEEE;  // untouched

// The nonzero result stands for failed extraction; the "extractor fails" case expects it to
// surface as 40510.
int failing_extractor(const uint8_t *, int, int, int, int, void *, void *) { return -1; }

std::vector<uint16_t> codes_from(uint16_t first, int n) {
  std::vector<uint16_t> codes;
  for (int i = 0; i < n; ++i) codes.push_back(static_cast<uint16_t>(first + i));
  return codes;
}

// The bounding box of the ink inside r, pixel by pixel.
bool brute_box(const testutil::Bitmap &bm, orec_rect_t r, orec_rect_t &box) {
  // Inverted start values make the first ink pixel set all four edges. Since x is never negative
  // here, x1 still at -1 afterwards means no ink was met.
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      if (bm.get(x, y)) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  // box stays unassigned here, so a caller may read it only after a true result.
  if (x1 < 0) return false;
  // x1 and y1 are inclusive, hence the + 1: ink in columns 5 to 6 gives a width of 2.
  box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  return true;
}

TEST(Tighten, MatchesPixelByPixelBox) {
  // The fixed seed replays the same 3000 bitmaps on every run, so a failing iter number can be
  // reproduced.
  std::mt19937 rng(7);
  for (int iter = 0; iter < 3000; ++iter) {
    // 48 pixels fill 6 bytes; the row step of 7 leaves a spare byte per row, so mixing up row
    // width and row step shows.
    testutil::Bitmap bm(48, 12, 7);
    // Zero to five dots keep the bitmap sparse, so rectangles without ink turn up as well as ones
    // with ink only outside them.
    const int dots = static_cast<int>(rng() % 6);
    for (int i = 0; i < dots; ++i) bm.set(static_cast<int>(rng() % 48), static_cast<int>(rng() % 12));
    orec_rect_t r;
    r.x = static_cast<int>(rng() % 48);
    r.y = static_cast<int>(rng() % 12);
    // The width runs from 1 to 48 - x, so the rectangle is never empty and never leaves the
    // bitmap.
    r.width = 1 + static_cast<int>(rng() % (48 - r.x));
    r.height = 1 + static_cast<int>(rng() % (12 - r.y));
    // Only the rectangle's own bytes exist in this copy of the rows.
    const size_t size = static_cast<size_t>((r.y + r.height - 1) * 7 + (r.x + r.width - 1) / 8 + 1);
    // The copy ends with the byte that holds the bottom right pixel. For {5, 1, 2, 1} that is 1 *
    // 7 + 6 / 8 + 1 = 8 bytes, and a read beyond them leaves the vector.
    std::vector<uint8_t> bits(bm.bits.begin(), bm.bits.begin() + static_cast<long>(size));
    // The image still claims the full 48 x 12, so the rectangle alone tells how far reading may
    // go.
    const orec_image_t image = {bits.data(), 7, 48, 12};
    orec_rect_t got = r, want;
    const bool ink = brute_box(bm, r, want);
    ASSERT_EQ(orec_tighten(&image, &got), ink ? 0 : -1) << iter;
    if (ink) {
      EXPECT_EQ(got.x, want.x) << iter;
      EXPECT_EQ(got.y, want.y) << iter;
      EXPECT_EQ(got.width, want.width) << iter;
      EXPECT_EQ(got.height, want.height) << iter;
    } else {
      // Without ink the rectangle must come back as it went in.
      EXPECT_EQ(got.x, r.x);
      EXPECT_EQ(got.width, r.width);
    }
  }
}

TEST(Tighten, IgnoresInkOutsideTheRectangle) {
  testutil::Bitmap bm(16, 3);
  // Each row takes two bytes, so 0xF9 is the left byte of row 1. The leftmost pixel is the high
  // bit: 1111 1001 has its zeros at pixels 5 and 6.
  bm.bits = {0xFF, 0xFF, 0xF9, 0xFF, 0xFF, 0xFF};  // pixels 5 and 6 of row 1 clear
  const orec_image_t image = bm.image();
  orec_rect_t r = {5, 1, 2, 1};  // two bits of one byte, both white
  EXPECT_EQ(orec_tighten(&image, &r), -1);
  bm.set(6, 1);
  r = {5, 1, 2, 1};
  ASSERT_EQ(orec_tighten(&image, &r), 0);
  EXPECT_EQ(r.x, 6);
  EXPECT_EQ(r.width, 1);
}

// Cases with two faults pin the order. A null image or null codes with x = -1 report 40508 and
// 40511, so both checks precede the one for negative coordinates. The rectangle past the bottom
// with flag 0x800 and no list reports 40503, so the bounds are checked before the list.
TEST(RecognitionMore, ArgumentChecksInOrder) {
  // Declared first and therefore destroyed last, after the setup has released its objects.
  testutil::LeakCheck leaks;
  rectest::Setup s("more-args", testutil::gen6_model(codes_from('0', 10)));
  ASSERT_TRUE(s.ok());
  testutil::Bitmap bm(300, 300);
  bm.fill_rect(10, 10, 40, 40);
  bm.fill_rect(100, 100, 3, 4);    // a 3 x 4 speck
  bm.fill_rect(0, 200, 267, 10);   // a bar 267 wide
  bm.fill_rect(270, 5, 20, 30);    // ink at the right edge
  const orec_image_t image = bm.image();
  const orec_image_t no_address = {nullptr, bm.bytes_per_row, 300, 300};
  // A list that starts with 0 excludes nothing, so passing it cannot influence a case.
  const uint16_t exclude[8] = {};

  struct Case {
    const char *name;
    int32_t expected;
    orec_rect_t rect;
    int32_t flags = 0;
    // spoil damages the shared recognizer just before the call and mend undoes it right after.
    std::function<void(orec_t *)> spoil = {}, mend = {};
    // null_exclude matters only together with flag 0x800; both cases that set the flag keep the
    // default and so pass no list.
    bool null_rec = false, null_image = false, null_address = false, null_codes = false,
         null_rect = false, null_exclude = true;
  };
  // Kept separately because the "no base" case clears the recognizer's own pointer, which mend
  // must put back.
  odic_base_t *base = s.base;
  // Holds the feature storage while its case runs. The lambdas capture it by reference, so it must
  // outlive the table.
  tw::Array<int16_t> parked;
  // Bounds are exact: 250 + 50 = 300 is accepted and 250 + 51 is not. INT_MAX - 1 + 10 does not
  // fit an int, yet must still count as past the right.
  const Case cases[] = {
      {"null rec", 40507, {0, 0, 60, 60}, 0, {}, {}, true},
      {"no base", 40506, {0, 0, 60, 60}, 0, [](orec_t *r) { r->base = nullptr; },
       [base](orec_t *r) { r->base = base; }},
      {"no features", 40507, {0, 0, 60, 60}, 0,
       [&parked](orec_t *r) { parked = std::move(r->raw_features); },
       [&parked](orec_t *r) { r->raw_features = std::move(parked); }},
      {"null image", 40508, {-1, 0, 60, 60}, 0, {}, {}, false, true},
      {"null address", 40508, {0, 0, 60, 60}, 0, {}, {}, false, false, true},
      {"null codes", 40511, {-1, 0, 60, 60}, 0, {}, {}, false, false, false, true},
      {"null rect", 40500, {0, 0, 60, 60}, 0, {}, {}, false, false, false, false, true},
      {"negative x", 40500, {-1, 0, 60, 60}},
      {"negative y", 40500, {0, -1, 60, 60}},
      {"width 0", 40500, {0, 0, 0, 60}},
      {"height 0", 40500, {0, 0, 60, 0}},
      {"past the right", 40503, {250, 0, 51, 60}},
      {"past the bottom", 40503, {0, 250, 60, 51}, 0x800},
      {"x + width wraps", 40503, {INT_MAX - 1, 0, 10, 10}},
      {"no list", 40511, {0, 0, 60, 60}, 0x800},
      {"blank", 40509, {60, 60, 30, 30}},
      {"speck", 40001, {95, 95, 20, 20}},
      {"too wide", 40000, {0, 195, 280, 20}},
      {"generation 7", 40510, {0, 0, 60, 60}, 0, [](orec_t *r) { r->base->generation = 7; },
       [](orec_t *r) { r->base->generation = 6; }},
      {"extractor fails", 40510, {0, 0, 60, 60}, 0,
       [](orec_t *r) { r->base->extractor = failing_extractor; }},
      {"to the right edge", 0, {250, 0, 50, 60}},
      {"to the bottom edge", 0, {0, 0, 60, 300}},
      {"other flag bits", 0, {0, 0, 60, 60}, 0x7FF},
  };
  // The failing extractor case has no mend; the loop restores this pointer after each call
  // instead.
  const ofeat_extractor_fn extractor = s.base->extractor;
  for (const Case &c : cases) {
    Codes codes(8, U), scores(8, U);
    const orec_rect_t before = c.rect;
    if (c.spoil) c.spoil(s.rec);
    const int32_t status = orec_recognition_more(
        c.null_rec ? nullptr : s.rec,
        c.null_image ? nullptr : (c.null_address ? &no_address : &image),
        c.null_rect ? nullptr : &c.rect, c.null_codes ? nullptr : codes.data(), scores.data(),
        c.flags, (c.flags & 0x800) && c.null_exclude ? nullptr : exclude, 8);
    // Must run before the next case, since all cases share one recognizer.
    if (c.mend) c.mend(s.rec);
    s.base->extractor = extractor;
    EXPECT_EQ(status, c.expected) << c.name;
    // Tightening must not show in the caller's rectangle, on success or on failure.
    EXPECT_EQ(c.rect.x, before.x);
    EXPECT_EQ(c.rect.width, before.width);
    if (c.expected != 0) {
      EXPECT_EQ(codes, Codes(8, U)) << c.name;
      EXPECT_EQ(scores, Codes(8, U)) << c.name;
    }
  }
}

TEST(RecognitionMore, TightensLikeTheInkRectangle) {
  testutil::LeakCheck leaks;
  rectest::Setup s("more-tight", testutil::gen6_model(codes_from('A', 20)));
  ASSERT_TRUE(s.ok());
  testutil::Bitmap bm = rectest::blot(120, 120, 43, 37, 20, 30);
  const orec_image_t image = bm.image();
  // The wide rectangle leaves a blank margin around the blot; the second is the blot's own box,
  // handed to the plain recognition as the reference.
  const orec_rect_t wide = {10, 10, 100, 100}, ink = {43, 37, 20, 30};
  Codes direct(8), direct_scores(8), more(8), more_scores(8);
  ASSERT_EQ(orec_recognition(s.rec, &image, &ink, direct.data(), direct_scores.data(), 8), 0);
  ASSERT_EQ(orec_recognition_more(s.rec, &image, &wide, more.data(), more_scores.data(), 0,
                                  nullptr, 8),
            0);
  EXPECT_EQ(more, direct);
  EXPECT_EQ(more_scores, direct_scores);
}

TEST(RecognitionMore, CopyOutAndExclusion) {
  testutil::LeakCheck leaks;
  // 70 classes exceed the limit of 64, so a full result list is possible, and no code is 0.
  rectest::Setup s("more-copy", testutil::gen6_model(codes_from(0x100, 70)));
  ASSERT_TRUE(s.ok());
  testutil::Bitmap bm = rectest::blot(60, 60, 10, 10, 25, 35);
  const orec_image_t image = bm.image();
  const orec_rect_t rect = {0, 0, 60, 60};

  // count 100 is served as 64; 64 results, entries past them untouched.
  Codes codes(100, U), scores(100, U);
  ASSERT_EQ(orec_recognition_more(s.rec, &image, &rect, codes.data(), scores.data(), 0, nullptr,
                                  100),
            0);
  for (int i = 0; i < 64; ++i) EXPECT_NE(codes[static_cast<size_t>(i)], 0) << i;
  EXPECT_EQ(Codes(codes.begin() + 64, codes.end()), Codes(36, U));
  // This unfiltered ranking is the reference for the exclusion checks below.
  const Codes ranked(codes.begin(), codes.begin() + 64);
  const Codes ranked_scores(scores.begin(), scores.begin() + 64);

  // Excluding the best two: the list starts at the third, still 64 long
  // (the engine ranked 64 internally), nothing past 64 written.
  uint16_t exclude[8] = {ranked[1], 0x7777, ranked[0], 0, 0, 0, 0, 0};
  codes.assign(100, U);
  ASSERT_EQ(orec_recognition_more(s.rec, &image, &rect, codes.data(), scores.data(), 0x800,
                                  exclude, 100),
            0);
  // 64 ranked less 2 excluded leaves 62 codes; the last two places become 0 instead of being
  // filled from the six unranked classes.
  EXPECT_EQ(Codes(codes.begin(), codes.begin() + 62), Codes(ranked.begin() + 2, ranked.end()));
  EXPECT_EQ(Codes(codes.begin() + 62, codes.begin() + 64), Codes(2, 0));
  EXPECT_EQ(Codes(codes.begin() + 64, codes.end()), Codes(36, U));

  // With 5 wanted and the flag set, 13 are ranked: excluding the best still
  // yields five.
  codes.assign(8, U);
  scores.assign(8, U);
  ASSERT_EQ(orec_recognition_more(s.rec, &image, &rect, codes.data(), scores.data(), 0x800,
                                  exclude, 5),
            0);
  // Of the 13 ranked, 11 survive the two exclusions, and the first five are ranks 2 to 6 counted
  // from 0.
  EXPECT_EQ(Codes(codes.begin(), codes.begin() + 5), Codes(ranked.begin() + 2, ranked.begin() + 7));
  // Scores must move up together with their codes.
  EXPECT_EQ(Codes(scores.begin(), scores.begin() + 5),
            Codes(ranked_scores.begin() + 2, ranked_scores.begin() + 7));
  EXPECT_EQ(codes[5], U);

  // A first exclusion code of 0 switches the list off.
  exclude[0] = 0;
  ASSERT_EQ(orec_recognition_more(s.rec, &image, &rect, codes.data(), scores.data(), 0x800,
                                  exclude, 5),
            0);
  EXPECT_EQ(Codes(codes.begin(), codes.begin() + 5), Codes(ranked.begin(), ranked.begin() + 5));
}

TEST(RecognitionMore, FewerCandidatesThanWanted) {
  testutil::LeakCheck leaks;
  dicwriter::UserDict u = testutil::gen6_user_model({'X'}, 3);
  rectest::Setup s("more-few", testutil::gen6_model({'a', 'b', 'c'}), &u);
  ASSERT_TRUE(s.ok());
  const int32_t off[2] = {1, 0};
  ASSERT_EQ(orec_mode_set(s.rec, off), 0);  // not consulted here
  testutil::Bitmap bm = rectest::blot(40, 40, 5, 5, 20, 30);
  const orec_image_t image = bm.image();
  const orec_rect_t rect = {0, 0, 40, 40};
  // Two entries more than the 10 wanted show where writing stops.
  Codes codes(12, U), scores(12, U);
  ASSERT_EQ(orec_recognition_more(s.rec, &image, &rect, codes.data(), scores.data(), 0, nullptr,
                                  10),
            0);
  // Compared as a set, because the order of the four candidates is not under test.
  EXPECT_EQ(std::set<uint16_t>(codes.begin(), codes.begin() + 4),
            (std::set<uint16_t>{'a', 'b', 'c', 'X'}));
  // Four candidates for 10 places: six codes are padded with 0 and the last two stay untouched.
  EXPECT_EQ(Codes(codes.begin() + 4, codes.end()), (Codes{0, 0, 0, 0, 0, 0, U, U}));
  // Unlike the codes, scores get no padding: all eight entries past the four results keep the
  // marker, so only the codes tell where the results end.
  EXPECT_EQ(Codes(scores.begin() + 4, scores.end()), Codes(8, U));
}

}  // namespace
