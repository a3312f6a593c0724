// Adding samples to a user dictionary. The base dictionaries here are built
// in memory with a recording extractor, so that each test controls exactly
// which feature vector a sample gets and which base class lies nearest.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dic/base.h"
#include "user/user_fixture.h"

using testutil::Bitmap;
using testutil::LeakCheck;
using usertest::gen6_model;
using usertest::snapshot;
using usertest::UserPtr;

namespace {

// What the extractor was called with, and what it answers.
struct ExtractorCall {
  const uint8_t *row0 = nullptr;
  int bytes_per_row = 0, height = 0, x = 0, width = 0;
  // Starts out non-null, so the later check for a null work area can pass only when a call has
  // really recorded one.
  void *work = reinterpret_cast<void *>(1);
  int calls = 0;
};
ExtractorCall last_call;
// Shared by the whole program, so a test that sets it must put 0 back, or the extractor would keep
// failing in the tests that run after it.
int extractor_result = 0;

// Six raw values: width, height, a constant, and 100 three times.
int recording_extractor(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                        void *out, void *work) {
  // The right side is evaluated before the assignment, so the old call count is read, raised by
  // one and kept while the other fields are replaced. A call that is about to fail is recorded
  // too, because the result is looked at afterwards.
  last_call = {row0, bytes_per_row, height, x, width, work, last_call.calls + 1};
  if (extractor_result != 0) return extractor_result;
  int16_t *v = static_cast<int16_t *>(out);
  // Width and height come first, so a test picks its feature vector by the size of the ink alone:
  // a block of 40 x 30 gives 40, 30, 7, 100, 100, 100.
  const int16_t values[6] = {static_cast<int16_t>(width), static_cast<int16_t>(height),
                             7, 100, 100, 100};
  std::memcpy(v, values, sizeof values);
  return 0;
}

// A generation-6 base with raw_dim 6, proj_dim 3 and 2 axes: the projection
// keeps raw values 0 and 1 and doubles value 3 into output 2. Class c has
// the reference vector refs[c], axis values 100 c + i and ('"') weights
// 1000 c + j.
struct TestBase {
  // Owned by this object: made in the constructor and released in the destructor.
  odic_base_t *base = nullptr;
  explicit TestBase(const std::vector<std::array<int16_t, 3>> &refs, int32_t method = '!',
                    int32_t language = 3) {
    base = tw::make<odic_base_t>();
    base->generation = 6;
    base->language = language;
    base->layout = odic_layout::gen6;
    base->class_count = static_cast<int32_t>(refs.size());
    base->raw_dim = 6;
    base->proj_dim = 3;
    base->axis_count = 2;
    base->fine_method = method;
    base->extractor = recording_extractor;
    const size_t n = refs.size();
    if (n > 0) {
      base->codes.allocate(n);
      base->class_records.allocate(n);
    }
    // The matrix is raw_dim x raw_dim, 6 x 6, and is indexed as output x 6 + raw value. Only the
    // rows of the first three outputs get a factor, as proj_dim is 3.
    base->projection.allocate(36);
    base->projection[0 * 6 + 0] = 4096;
    base->projection[1 * 6 + 1] = 4096;
    // A factor of 4096 stands for 1, so 8192 turns the raw value 100 into 200. That is why 200 is
    // the third component of the samples here, and a reference vector ending in 200 adds nothing
    // to the distance.
    base->projection[2 * 6 + 3] = 8192;
    // An entry is 3 reference values plus 2 axes x 3 components, 9 in all; method '"' adds one
    // weight for each axis, which makes 11.
    const size_t entry = method == '"' ? 11 : 9;
    if (n > 0) base->templates.allocate(n * entry * sizeof(int16_t));
    int16_t *t = reinterpret_cast<int16_t *>(base->templates.writable());
    for (size_t c = 0; c < n; ++c) {
      int16_t *e = t + c * entry;
      for (int i = 0; i < 3; ++i) e[i] = refs[c][i];
      for (int i = 0; i < 6; ++i) e[3 + i] = static_cast<int16_t>(100 * c + i);
      if (method == '"')
        for (int j = 0; j < 2; ++j) e[9 + j] = static_cast<int16_t>(1000 * c + j);
      base->codes[c] = static_cast<uint16_t>(0x100 + c);
      // The record points into the template storage instead of holding copies, so that storage has
      // to stay where it is for as long as the base is used. Without weights the third pointer is
      // null.
      base->class_records[c] = {e, e + 3, method == '"' ? e + 9 : nullptr};
    }
  }
  ~TestBase() {
    // A test may have left a generation that deletion would not accept, as several rows of the
    // status table do. Both fields are set back here so that the delete below returns 0 and frees
    // the base.
    base->ref_count = 0;
    base->generation = 6;
    EXPECT_EQ(odic_base_delete(base), 0);
  }
  // A copy would hold the same base pointer, and the second destructor would delete it again.
  TestBase(const TestBase &) = delete;
  TestBase &operator=(const TestBase &) = delete;
};

// A 300 x 300 bitmap with a block of ink.
Bitmap ink_block(int x, int y, int w, int h) {
  // 300 pixels a side leaves room for ink just above the limit of 266 that the size test probes.
  Bitmap b(300, 300);
  b.fill_rect(x, y, w, h);
  return b;
}

odic_user_t *load_user(int32_t capacity, int32_t count, int32_t method = '!', bool biases = true,
                       int32_t writable = 1) {
  return usertest::load("add_user.dic", gen6_model(capacity, count, method, biases), writable);
}

}  // namespace

TEST(UserAdd, StoresTheProjectedSampleWithTheNearestClassShape) {
  // Declared first, so it is destroyed last, after the dictionaries made below have been released.
  LeakCheck leaks;
  for (int32_t method : {'!', '"'}) {
    SCOPED_TRACE(method);
    // Sample (40, 30, 200): class 2 is nearest.
    TestBase b({{0, 0, 0}, {10, 10, 200}, {41, 29, 200}, {80, 80, 200}}, method);
    // One of four slots is in use, so the new sample goes to slot 1, which the accessors call
    // entry 2.
    UserPtr u(load_user(4, 1, method));
    ASSERT_NE(u.get(), nullptr);
    Bitmap bm = ink_block(17, 23, 40, 30);
    orec_image_t image = bm.image();
    // Larger than the ink on all sides. The call has to shrink it to the block at (17, 23) and
    // hand that box back through the same variable.
    orec_rect_t rect = {5, 6, 290, 290};
    ASSERT_EQ(odic_user_add(b.base, u.get(), &image, &rect, 0x10041), 0);
    EXPECT_EQ(rect.x, 17);
    EXPECT_EQ(rect.y, 23);
    EXPECT_EQ(rect.width, 40);
    EXPECT_EQ(rect.height, 30);
    // The extractor saw the tightened rectangle and no work area.
    EXPECT_EQ(last_call.row0, bm.bits.data() + 23 * bm.bytes_per_row);
    EXPECT_EQ(last_call.bytes_per_row, bm.bytes_per_row);
    // The column comes as an argument of its own, because the row pointer checked above is the
    // start of row 23 with no offset for x in it.
    EXPECT_EQ(last_call.x, 17);
    EXPECT_EQ(last_call.width, 40);
    EXPECT_EQ(last_call.height, 30);
    EXPECT_EQ(last_call.work, nullptr);

    EXPECT_EQ(odic_user_num(u.get()), 2);
    // Just the low 16 bits of the code are stored: 0x10041 becomes 0x41.
    EXPECT_EQ(odic_user_code(u.get(), 2), 0x41);
    // Squared distances from (40, 30, 200) to the four classes are 42500, 1300, 2 and 4100, so
    // class 2 wins. The entry is the sample's own projected vector followed by the axis values of
    // that class, 100 x 2 + i.
    std::vector<int16_t> want = {40, 30, 200, 200, 201, 202, 203, 204, 205};
    if (method == '"') want.insert(want.end(), {2000, 2001});
    EXPECT_EQ(usertest::entry_of(*u, 1), want);
    // A dictionary that has biases gets 600 for an added entry.
    EXPECT_EQ(u->biases[1], 600);
    // The slot record still points at the slot's own entry.
    EXPECT_EQ(u->slots[1].ref[0], 40);
  }
}

TEST(UserAdd, NearestClassRules) {
  LeakCheck leaks;
  struct Case {
    const char *what;
    // The sample is (30, 30, 200) in each row. In the first row the sums are 800, 0 and 0, and the
    // tie keeps class 1; in the second they are 1, 2 and 0, so the last class replaces the first.
    // A single class wins at any distance, here 41267.
    std::vector<std::array<int16_t, 3>> refs;
    int16_t want_axis0;  // 100 x the winning class
  } cases[] = {
      {"equal sums: lower index", {{50, 50, 200}, {30, 30, 200}, {30, 30, 200}}, 100},
      {"later and strictly nearer wins", {{31, 30, 200}, {30, 31, 201}, {30, 30, 200}}, 200},
      // (30 - (-32768))^2 x 2 wraps to a negative 32-bit sum, which is
      // smaller than any true distance.
      {"a wrapped sum is negative and wins", {{30, 30, 200}, {-32768, -32768, 200}}, 100},
      {"one class", {{-5, 9, 1}}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestBase b(c.refs);
    UserPtr u(load_user(4, 0));
    Bitmap bm = ink_block(0, 0, 30, 30);
    orec_image_t image = bm.image();
    orec_rect_t rect = {0, 0, 300, 300};
    ASSERT_EQ(odic_user_add(b.base, u.get(), &image, &rect, 'A'), 0);
    // Index 3 of the first entry is the first axis value, just behind the three reference values.
    // It equals 100 x the class index and so tells which class was chosen.
    EXPECT_EQ(u->vectors[3], c.want_axis0);
  }
}

// The sums of the wrap case, worked out: 2 x 32798^2 = 2151417608, which
// read as a signed 32-bit value is -2143549688.
static_assert(static_cast<int32_t>(2u * 32798u * 32798u) < 0);

TEST(UserAdd, SameCodeTwiceGivesTwoEntries) {
  TestBase b({{0, 0, 0}});
  // Loaded without biases, to see that adding does not create the block.
  UserPtr u(load_user(4, 0, '!', false));
  Bitmap bm = ink_block(3, 4, 10, 12);
  orec_image_t image = bm.image();
  for (int i = 0; i < 2; ++i) {
    // Made afresh for each call, since the call overwrites the rectangle with the tightened box.
    orec_rect_t rect = {0, 0, 50, 50};
    ASSERT_EQ(odic_user_add(b.base, u.get(), &image, &rect, 0x3042), 0);
  }
  // Codes are not unique keys: a second sample with the same code takes a slot of its own and
  // neither replaces nor merges with the first.
  EXPECT_EQ(odic_user_num(u.get()), 2);
  EXPECT_EQ(odic_user_code(u.get(), 1), 0x3042);
  EXPECT_EQ(odic_user_code(u.get(), 2), 0x3042);
  EXPECT_EQ(usertest::entry_of(*u, 0), usertest::entry_of(*u, 1));
  EXPECT_TRUE(u->biases.empty());
}

TEST(UserAdd, FillsToCapacityThenRefuses) {
  TestBase b({{0, 0, 0}});
  UserPtr u(load_user(3, 1));
  Bitmap bm = ink_block(3, 4, 10, 12);
  orec_image_t image = bm.image();
  // One entry of three is in use, so two more fill the dictionary.
  for (int i = 0; i < 2; ++i) {
    orec_rect_t rect = {0, 0, 50, 50};
    ASSERT_EQ(odic_user_add(b.base, u.get(), &image, &rect, 0x50 + i), 0);
  }
  const usertest::Snapshot full = snapshot(*u);
  orec_rect_t rect = {0, 0, 50, 50};
  // A full dictionary gives 41600, the same status as a null argument or a failing extractor, so a
  // caller cannot tell these apart by the status alone.
  EXPECT_EQ(odic_user_add(b.base, u.get(), &image, &rect, 0x60), 41600);
  EXPECT_EQ(snapshot(*u), full);
  EXPECT_EQ(rect.width, 50);  // refused before the rectangle was looked at
}

TEST(UserAdd, InkSizeLimits) {
  TestBase b({{0, 0, 0}});
  struct Case {
    int w, h;
    int32_t status;
  } cases[] = {{4, 4, 41606}, {4, 5, 0}, {5, 4, 0}, {1, 266, 0}, {266, 266, 0},
               {267, 3, 41605}, {2, 267, 41605}};
  // Ink of 4 x 4 is too small while 4 x 5 and 5 x 4 pass, and a width of 1 is accepted when the
  // height is 266. On the upper end 266 passes in both directions and 267 in either one is
  // refused.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    // A new dictionary for each row, so that the rows that succeed do not use up the two slots.
    UserPtr u(load_user(2, 0));
    const usertest::Snapshot before = snapshot(*u);
    Bitmap bm = ink_block(11, 13, c.w, c.h);
    orec_image_t image = bm.image();
    // Reaches to column and row 289, and the largest ink ends at 279, so nothing is clipped and
    // the size limits alone decide.
    orec_rect_t rect = {10, 10, 280, 280};
    EXPECT_EQ(odic_user_add(b.base, u.get(), &image, &rect, 'x'), c.status);
    // Once ink was found the caller sees the tightened box, even on failure.
    EXPECT_EQ(rect.x, 11);
    EXPECT_EQ(rect.width, c.w);
    EXPECT_EQ(rect.height, c.h);
    if (c.status != 0) {
      EXPECT_EQ(snapshot(*u), before);
    }
  }
}

// Every status code, and the order in which the conditions are tested: each
// row breaks one condition and, where it matters, one that is tested later.
TEST(UserAdd, StatusCodesInOrder) {
  LeakCheck leaks;
  // The pointers are copies. Setting one to null changes what is passed to the call, while the
  // owners in the loop still release the objects. A change made through a pointer does reach the
  // real object and has to be undone after the call.
  struct Setup {
    odic_base_t *base;
    odic_user_t *user;
    orec_image_t *image;
    orec_rect_t rect;
    uint32_t code;
    Bitmap *bitmap;
  };
  struct Case {
    const char *what;
    std::function<void(Setup &)> change;
    int32_t status;
  } cases[] = {
      {"base null", [](Setup &s) { s.base = nullptr; }, 41600},
      {"user null", [](Setup &s) { s.user = nullptr; }, 41600},
      {"image null", [](Setup &s) { s.image = nullptr; }, 41600},
      {"image address null", [](Setup &s) { s.image->address = nullptr; }, 41600},
      {"base generation, before the rectangle",
       [](Setup &s) { s.rect.width = -1; s.base->generation = 9; }, 41607},
      {"base generation 9", [](Setup &s) { s.base->generation = 9; }, 41607},
      {"base generation 2", [](Setup &s) { s.base->generation = 2; }, 41607},
      {"base generation 5", [](Setup &s) { s.base->generation = 5; }, 41607},
      {"base generation 3", [](Setup &s) { s.base->generation = 3; }, 41607},
      {"user generation 3", [](Setup &s) { s.user->generation = 3; }, 41607},
      {"language differs", [](Setup &s) { s.user->language = 0; }, 41607},
      {"method differs", [](Setup &s) { s.user->method = '"'; }, 41607},
      {"raw_dim differs", [](Setup &s) { s.user->raw_dim = 7; }, 41607},
      {"proj_dim differs", [](Setup &s) { s.user->proj_dim = 2; }, 41607},
      {"axis_count differs", [](Setup &s) { s.user->axis_count = 1; }, 41607},
      {"read-only, before full", [](Setup &s) { s.user->writable = 0; s.user->count = 4; }, 41607},
      {"attached", [](Setup &s) { s.user->attach_count = 1; }, 41607},
      {"full, before no classes", [](Setup &s) { s.user->count = 4; s.base->class_count = 0; }, 41600},
      {"no classes, before the code", [](Setup &s) { s.base->class_count = 0; s.code = 0; }, 41601},
      {"negative base count", [](Setup &s) { s.base->class_count = -1; }, 41602},
      {"negative user count, before the code", [](Setup &s) { s.user->count = -1; s.code = 0; }, 41602},
      {"code 0, before the rectangle", [](Setup &s) { s.code = 0; s.rect.x = -1; }, 41603},
      {"code 0xFFFF", [](Setup &s) { s.code = 0xFFFF; }, 41603},
      {"code 0x2FFFF", [](Setup &s) { s.code = 0x2FFFF; }, 41603},
      {"code 0x10000", [](Setup &s) { s.code = 0x10000; }, 41603},
      {"x negative", [](Setup &s) { s.rect.x = -1; }, 41606},
      {"y negative", [](Setup &s) { s.rect.y = -1; }, 41606},
      {"width 0", [](Setup &s) { s.rect.width = 0; }, 41606},
      {"height negative", [](Setup &s) { s.rect.height = -5; }, 41606},
      {"no ink", [](Setup &s) { s.rect = {100, 100, 50, 50}; }, 41604},
      {"ink too wide", [](Setup &s) { s.rect = {0, 0, 300, 300}; s.bitmap->set(290, 20); }, 41605},
      {"extractor fails", [](Setup &) { extractor_result = -1; }, 41600},
      {"no extractor", [](Setup &s) { s.base->extractor = nullptr; }, 41600},
  };
  // The base row is valid: two classes, two of four slots in use, and a rectangle around the ink.
  // The codes 0x10000 and 0x2FFFF are refused because their low 16 bits are 0 and 0xFFFF. In the
  // row with ink too wide, the extra pixel at column 290 stretches the ink from column 20 to 271
  // columns.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestBase b({{0, 0, 0}, {5, 5, 5}});
    UserPtr u(load_user(4, 2));
    const usertest::Snapshot before = snapshot(*u);
    Bitmap bm = ink_block(20, 20, 30, 30);
    orec_image_t image = bm.image();
    Setup s = {b.base, u.get(), &image, {10, 10, 100, 100}, 'Q', &bm};
    // Must come before the change, as one row sets this to make the extractor fail.
    extractor_result = 0;
    c.change(s);
    EXPECT_EQ(odic_user_add(s.base, s.user, s.image, &s.rect, s.code), c.status);
    extractor_result = 0;
    // Restore what the row changed so that the comparison and the clean-up
    // see the dictionaries as they were loaded.
    b.base->class_count = 2;
    u->generation = 6;
    u->language = 3;
    u->method = '!';
    u->raw_dim = 6;
    u->proj_dim = 3;
    u->axis_count = 2;
    u->writable = 1;
    u->attach_count = 0;
    u->count = 2;
    EXPECT_EQ(snapshot(*u), before);
  }
  // A null rectangle.
  TestBase b({{0, 0, 0}});
  UserPtr u(load_user(4, 0));
  Bitmap bm = ink_block(0, 0, 9, 9);
  orec_image_t image = bm.image();
  // Needs a call of its own, since the loop above passes the address of a rectangle in all its
  // rows.
  EXPECT_EQ(odic_user_add(b.base, u.get(), &image, nullptr, 'Q'), 41600);
  EXPECT_EQ(odic_user_num(u.get()), 0);
}

TEST(UserAdd, AllocationFailuresChangeNothing) {
  LeakCheck leaks;
  TestBase b({{0, 0, 0}, {9, 9, 9}});
  UserPtr u(load_user(4, 1));
  Bitmap bm = ink_block(20, 20, 30, 30);
  orec_image_t image = bm.image();
  for (bool persistent : {false, true}) {
    // Taken again in each pass: the removal at the end of the first one clears the slot it
    // vacates, so the contents need not match those first loaded.
    const usertest::Snapshot before = snapshot(*u);
    int failures = testutil::sweep_alloc_failures(
        [&] {
          orec_rect_t rect = {0, 0, 100, 100};
          int32_t status = odic_user_add(b.base, u.get(), &image, &rect, 'm');
          // True tells the sweep that the call got through, which ends it; false asks for another
          // try with a later allocation failing.
          if (status == 0) return true;
          EXPECT_EQ(status, 41600);
          EXPECT_EQ(snapshot(*u), before);
          return false;
        },
        persistent);
    // Adding one sample makes two allocations that can fail, and both kinds of sweep meet the two.
    EXPECT_EQ(failures, 2);
    // Takes out the sample that the last, successful try added, so the next pass starts with one
    // entry and a free slot again.
    ASSERT_EQ(odic_user_remove(u.get(), 2), 0);
  }
}
