// The recognition driver: argument checks in their order, the output
// contract, the user switch, successive recognitions and the bitmap bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "rec/rec_fixture.h"

namespace {

using Codes = std::vector<uint16_t>;
// Differs from the 0 used for padding and from the codes '0' to '9' (0x30 to 0x39), so a code slot
// that still holds it was not written.
constexpr uint16_t U = 0xEEEE;  // untouched

// Reports failure without touching its buffers; the "extractor fails" row expects the driver to
// turn the -1 into 40006.
int failing_extractor(const uint8_t *, int, int, int, int, void *, void *) { return -1; }

std::vector<uint16_t> ten_codes() {
  std::vector<uint16_t> codes;
  for (int i = 0; i < 10; ++i) codes.push_back(static_cast<uint16_t>('0' + i));
  return codes;
}

// Runs one recognizer through a table of calls and compares the status of each. Rows that break
// two rules pin the order: "width 267" also has height 0, and its 40000 shows that the upper limit
// is tested before the lower one, which gives 40001.
TEST(Recognition, ArgumentChecksInOrder) {
  // Declared first so that it is destroyed last, after the setup has released what it holds.
  testutil::LeakCheck leaks;
  rectest::Setup s("args", testutil::gen6_model(ten_codes()));
  ASSERT_TRUE(s.ok());
  // Larger than the 266 limit on purpose: a 267-wide rectangle at the origin still lies inside the
  // bitmap, so only its size can be the reason for refusal.
  testutil::Bitmap bm = rectest::blot(300, 300, 10, 10, 200, 200);
  const orec_image_t image = bm.image();
  // Same row bytes and dimensions as the good image, so the null pointer is the only difference.
  const orec_image_t no_address = {nullptr, bm.bytes_per_row, 300, 300};

  struct Case {
    const char *name;
    int32_t expected;
    orec_rect_t rect;
    // The recognizer is shared by all rows, so what spoil changes must be undone before the next
    // row; a row without mend relies on the loop, which puts the extractor back.
    std::function<void(orec_t *)> spoil, mend;  // temporary damage to the recognizer
    bool null_rec = false, null_image = false, null_address = false, null_codes = false,
         null_scores = false, null_rect = false;
  };
  // Kept apart because, once the "no base" row has cleared r->base, the pointer can no longer be
  // read through the recognizer.
  odic_base_t *base = s.base;
  // Holds the feature buffer between spoil and mend. The lambdas capture it by reference, so it
  // has to outlive the table.
  tw::Array<int16_t> parked;
  const Case cases[] = {
      {"null rec", 40004, {0, 0, 20, 20}, {}, {}, true},
      {"no base", 40003, {0, 0, 20, 20}, [](orec_t *r) { r->base = nullptr; },
       [base](orec_t *r) { r->base = base; }},
      {"no classes", 40003, {0, 0, 20, 20}, [](orec_t *r) { r->base->class_count = 0; },
       [](orec_t *r) { r->base->class_count = 10; }},
      {"no features", 40004, {0, 0, 20, 20},
       [&parked](orec_t *r) { parked = std::move(r->raw_features); },
       [&parked](orec_t *r) { r->raw_features = std::move(parked); }},
      {"null image", 40005, {0, 0, 20, 20}, {}, {}, false, true},
      {"null address", 40005, {0, 0, 20, 20}, {}, {}, false, false, true},
      {"null codes", 40007, {0, 0, 20, 20}, {}, {}, false, false, false, true},
      {"null scores", 40007, {0, 0, 20, 20}, {}, {}, false, false, false, false, true},
      {"null rect", 40007, {0, 0, 999, 0}, {}, {}, false, false, false, false, false, true},
      {"width 267", 40000, {0, 0, 267, 0}},
      {"height 267", 40000, {0, 0, 20, 267}},
      {"4 x 4", 40001, {0, 0, 4, 4}},
      {"width 0", 40001, {0, 0, 0, 20}},
      {"height -1", 40001, {0, 0, 20, -1}},
      {"negative x", 40001, {-1, 0, 20, 20}},
      {"negative y", 40001, {0, -8, 20, 20}},
      // An unknown generation has no class count either: check 2 decides.
      {"generation 7", 40003, {0, 0, 20, 20}, [](orec_t *r) { r->base->generation = 7; },
       [](orec_t *r) { r->base->generation = 6; }},
      {"extractor fails", 40006, {0, 0, 20, 20},
       [](orec_t *r) { r->base->extractor = failing_extractor; }, {}},
      {"266 x 5", 0, {0, 0, 266, 5}},
      {"4 x 5", 0, {0, 0, 4, 5}},
      {"5 x 266", 0, {20, 20, 5, 266}},
  };
  // Saved before the loop, since the "extractor fails" row overwrites it in the base.
  const ofeat_extractor_fn extractor = s.base->extractor;
  for (const Case &c : cases) {
    Codes codes(8, U), scores(8, U);
    if (c.spoil) c.spoil(s.rec);
    const int32_t status = orec_recognition(
        c.null_rec ? nullptr : s.rec,
        c.null_image ? nullptr : (c.null_address ? &no_address : &image),
        c.null_rect ? nullptr : &c.rect, c.null_codes ? nullptr : codes.data(),
        c.null_scores ? nullptr : scores.data(), 8);
    if (c.mend) c.mend(s.rec);
    s.base->extractor = extractor;
    EXPECT_EQ(status, c.expected) << c.name;
    // A refused call must leave both output arrays wholly as they were, without even zero padding.
    if (c.expected != 0) {
      EXPECT_EQ(codes, Codes(8, U)) << c.name;
      EXPECT_EQ(scores, Codes(8, U)) << c.name;
    } else {
      EXPECT_NE(codes[0], 0) << c.name;
    }
  }
}

// Pins how the requested count shapes the output: at least eight slots are written, zeros filling
// those without a candidate, and nothing is written beyond that minimum unless there are
// candidates for it. The arrays have twelve slots so that writes past the eighth show.
TEST(Recognition, CountsAndPadding) {
  testutil::LeakCheck leaks;
  rectest::Setup s("counts", testutil::gen6_model(ten_codes()));
  ASSERT_TRUE(s.ok());
  testutil::Bitmap bm = rectest::blot(40, 40, 5, 5, 20, 30);
  const orec_image_t image = bm.image();
  const orec_rect_t rect = {2, 2, 30, 36};

  Codes codes(12, U), scores(12, U);
  ASSERT_EQ(orec_recognition(s.rec, &image, &rect, codes.data(), scores.data(), 0), 0);
  EXPECT_EQ(codes, (Codes{0, 0, 0, 0, 0, 0, 0, 0, U, U, U, U}));
  EXPECT_EQ(scores, (Codes{0, 0, 0, 0, 0, 0, 0, 0, U, U, U, U}));

  // The arrays are not refilled here, so the last four slots must survive both calls; three
  // candidates leave five zeros up to slot 7.
  ASSERT_EQ(orec_recognition(s.rec, &image, &rect, codes.data(), scores.data(), 3), 0);
  EXPECT_NE(codes[2], 0);
  EXPECT_EQ(Codes(codes.begin() + 3, codes.end()), (Codes{0, 0, 0, 0, 0, U, U, U, U}));

  codes.assign(12, U);
  ASSERT_EQ(orec_recognition(s.rec, &image, &rect, codes.data(), scores.data(), 11), 0);
  const std::vector<uint16_t> all = ten_codes();
  // Compared as sets because the ranking is not fixed here; ten slots equal to ten distinct codes
  // also means that no class appears twice.
  EXPECT_EQ(std::set<uint16_t>(codes.begin(), codes.begin() + 10),
            std::set<uint16_t>(all.begin(), all.end()));
  EXPECT_EQ(codes[10], U);  // ten candidates only, and 10 is past the minimum
  for (int i = 1; i < 10; ++i) EXPECT_LE(scores[static_cast<size_t>(i)], scores[i - 1u]);
}

TEST(Recognition, SuccessiveCallsAgreeAndAllocateNothing) {
  testutil::LeakCheck leaks;
  dicwriter::Gen6Base with_coarse = testutil::gen6_model(ten_codes());
  with_coarse.coarse = dicwriter::Coarse{std::vector<int16_t>(64, 0),
                                         std::vector<uint32_t>(10, 0x0000000Fu)};
  struct Case {
    const char *name;
    dicwriter::Gen6Base model;
  };
  const Case cases[] = {{"idle", testutil::gen6_model(ten_codes())}, {"signature", with_coarse}};
  testutil::Bitmap bm = rectest::blot(40, 40, 5, 5, 20, 30);
  const orec_image_t image = bm.image();
  const orec_rect_t rect = {2, 2, 30, 36};
  for (const Case &c : cases) {
    rectest::Setup s(std::string("again-") + c.name, c.model);
    ASSERT_TRUE(s.ok());
    Codes first(8), first_scores(8);
    ASSERT_EQ(orec_recognition(s.rec, &image, &rect, first.data(), first_scores.data(), 8), 0);
    // Taken after the first recognition, so anything that call allocates does not count; the later
    // ones must add nothing.
    const long allocs = tw::mem_total_allocs();
    for (int i = 0; i < 3; ++i) {
      Codes again(8), again_scores(8);
      // The call before the loop was number 1, so i = 0 is reported as call 2.
      ASSERT_EQ(orec_recognition(s.rec, &image, &rect, again.data(), again_scores.data(), 8), 0)
          << c.name << " call " << i + 2;
      EXPECT_EQ(again, first) << c.name;
      EXPECT_EQ(again_scores, first_scores) << c.name;
    }
    EXPECT_EQ(tw::mem_total_allocs(), allocs) << c.name;
  }
}

TEST(Recognition, UserSwitchHidesUserSlots) {
  testutil::LeakCheck leaks;
  const std::vector<uint16_t> base_codes = {'a', 'b', 'c'};
  dicwriter::UserDict u = testutil::gen6_user_model({'X', 'Y'}, 4);
  rectest::Setup s("user-switch", testutil::gen6_model(base_codes), &u);
  ASSERT_TRUE(s.ok());
  testutil::Bitmap bm = rectest::blot(40, 40, 5, 5, 20, 30);
  const orec_image_t image = bm.image();
  const orec_rect_t rect = {2, 2, 30, 36};
  // Only the second element differs, and it is the one that hides or shows the user slots.
  const int32_t off[2] = {1, 0}, on[2] = {1, 1};

  Codes codes(8), scores(8);
  ASSERT_EQ(orec_recognition(s.rec, &image, &rect, codes.data(), scores.data(), 8), 0);
  EXPECT_EQ(std::set<uint16_t>(codes.begin(), codes.begin() + 5),
            (std::set<uint16_t>{'a', 'b', 'c', 'X', 'Y'}));

  ASSERT_EQ(orec_mode_set(s.rec, off), 0);
  ASSERT_EQ(orec_recognition(s.rec, &image, &rect, codes.data(), scores.data(), 8), 0);
  EXPECT_EQ(std::set<uint16_t>(codes.begin(), codes.begin() + 3),
            (std::set<uint16_t>{'a', 'b', 'c'}));
  EXPECT_EQ(Codes(codes.begin() + 3, codes.end()), Codes(5, 0));
  // Hiding lasts only for the duration of a call: afterwards the user dictionary is still
  // attached, once, and marked visible, although the mode remains off.
  EXPECT_EQ(s.rec->user, s.user);
  EXPECT_TRUE(s.rec->user_visible);
  EXPECT_EQ(s.user->attach_count, 1);

  // Only user slots admitted while they are hidden: no candidate, and the
  // user dictionary is visible again after the failed call.
  for (size_t i = 0; i < 3; ++i) s.rec->class_state[i] = orec_state_excluded;
  s.rec->restrict_count = 1;
  // The same status as for null output arrays, here meaning that no class was left to compare.
  EXPECT_EQ(orec_recognition(s.rec, &image, &rect, codes.data(), scores.data(), 8), 40007);
  EXPECT_TRUE(s.rec->user_visible);

  // The exclusions of the three base classes still stand, so only the two user codes appear,
  // followed by six zeros.
  ASSERT_EQ(orec_mode_set(s.rec, on), 0);
  ASSERT_EQ(orec_recognition(s.rec, &image, &rect, codes.data(), scores.data(), 8), 0);
  EXPECT_EQ(std::set<uint16_t>(codes.begin(), codes.begin() + 2), (std::set<uint16_t>{'X', 'Y'}));
  EXPECT_EQ(Codes(codes.begin() + 2, codes.end()), Codes(6, 0));
}

// Bitmaps allocated to exactly the bytes the rectangle needs: the sanitizer
// build catches any read before the first or after the last of them.
TEST(Recognition, ReadsOnlyTheRectanglesBytes) {
  testutil::LeakCheck leaks;
  rectest::Setup s("bounds", testutil::gen6_model(ten_codes()));
  ASSERT_TRUE(s.ok());
  const int32_t bpr = 5;
  // Covers each bit offset within a byte. The widest case ends at 7 + 29 = 36 pixels, which still
  // fits the 40 bits of a row.
  for (int32_t x = 0; x < 8; ++x) {
    for (int32_t w : {5, 13, 29}) {
      const int32_t y = x % 3, h = 17;
      // The last row counts only up to the byte of its last pixel. For x = 0, w = 5, y = 0 that is
      // 16 * 5 + 0 + 1 = 81 bytes, not the 85 of seventeen full rows, so reading the whole last
      // row would overrun.
      const size_t size = static_cast<size_t>((y + h - 1) * bpr + (x + w - 1) / 8 + 1);
      std::vector<uint8_t> bits(size, 0);
      // Sets two of every three pixels, shifted from row to row, with the leftmost pixel of a byte
      // in its highest bit.
      for (int32_t row = y; row < y + h; ++row)
        for (int32_t px = x; px < x + w; ++px)
          if ((px + row) % 3 != 0) bits[static_cast<size_t>(row * bpr + px / 8)] |=
              static_cast<uint8_t>(0x80 >> (px % 8));
      // The image ends exactly where the rectangle does, on the right and at the bottom, so the
      // rectangle remains valid while the buffer has no slack.
      const orec_image_t image = {bits.data(), bpr, x + w, y + h};
      const orec_rect_t rect = {x, y, w, h};
      Codes codes(8), scores(8);
      EXPECT_EQ(orec_recognition(s.rec, &image, &rect, codes.data(), scores.data(), 8), 0);
      EXPECT_EQ(orec_recognition_more(s.rec, &image, &rect, codes.data(), scores.data(), 0,
                                      nullptr, 8),
                0);
    }
  }
}

}  // namespace
