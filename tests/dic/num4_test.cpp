// The generation-4 numeral dictionary: its lead-in and the preparation of
// the model, the sections after it, and the memory image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/gen34_fixture.h"
#include "common/test_util.h"
#include "dic/dic_fixture.h"
#include "feat/extractor.h"

namespace {

using dicwriter::Bytes;
using dicwriter::Num4Base;
using dictest::BasePtr;
using dictest::load_file;
using dictest::load_mem;

// Axes are stored one after another with D values each, so axis k begins at index k * D.
constexpr int D = dicwriter::kNum4Dim;

BasePtr load_image(const Bytes &bytes) { return BasePtr(odic_base_mem_new(bytes.data())); }

TEST(Num4Reader, PreparationWithAllValuesTwo) {
  // Declared first and therefore destroyed last, after the dictionary is released.
  testutil::LeakCheck leaks;
  const Num4Base m = gen34test::num4_model(1, 3);
  BasePtr b = load_file("num4.dic", dicwriter::write_num4(m));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->generation, 4);
  EXPECT_EQ(b->language, 4);
  EXPECT_EQ(b->layout, odic_layout::gen34);
  EXPECT_EQ(b->raw_dim, D);
  EXPECT_EQ(b->proj_dim, D);
  EXPECT_EQ(b->axis_count, 3);
  EXPECT_EQ(b->fine_method, 0x23);
  EXPECT_EQ(b->score_code, 0x71);
  EXPECT_EQ(b->score.s1, -8.594030392);
  EXPECT_EQ(b->score.s5, 1421.089863);
  int work = 0;
  EXPECT_EQ(b->extractor, ofeat_select(2, 6, 6, 16, 9, &work));
  EXPECT_EQ(b->work_size, work);
  EXPECT_EQ(odic_base_code(b.get(), 1), '0');
  // No section follows the lead-in here, so the biases stay empty.
  EXPECT_TRUE(b->projection.empty() && b->neighbours.empty() && b->biases.empty());

  ASSERT_EQ(b->class_records.size(), 1u);
  const odic_class_record &r = b->class_records[0];
  // m = 2, r = 2: scale 500 + 576 + 499, factor 1 / (500 x 2), offset 3 ln 4.
  EXPECT_EQ(r.scale, 1575.0f);
  EXPECT_EQ(r.factor, 0.001f);
  // Each of the three axes adds ln(2 + 2), the per-dimension value plus r.
  EXPECT_EQ(r.offset, static_cast<float>(3 * std::log(4.0L)));
  EXPECT_EQ(r.aux1, 500u);
  for (int j = 0; j < D; ++j) {
    // A per-dimension value v is regularized to v / (v + r), here 2 / (2 + 2) = 0.5.
    ASSERT_EQ(r.float_third[j], 0.5f) << j;
    ASSERT_EQ(r.float_ref[j], m.classes[0].ref[j]) << j;
  }
  // All three axes shrink by the root of the regularized value 0.5. The product is formed in long
  // double and rounded to float once, which the exact comparison depends on.
  for (int j = 0; j < 3 * D; ++j)
    ASSERT_EQ(r.float_axes[j], static_cast<float>(m.classes[0].axes[j] * std::sqrt(0.5L))) << j;
}

TEST(Num4Reader, CommonTermIsTheMeanOverAllClasses) {
  testutil::LeakCheck leaks;
  // Class 0 all 1.0, class 1 all 3.0: m = 2 and r = 2 for both classes.
  Num4Base m = gen34test::num4_model(2, 2, 1.0f);
  m.classes[1].fill_per_dim = 3.0f;
  // The list needs all D entries before single ones can be changed below.
  m.classes[1].per_dim.assign(D, 3.0f);
  m.classes[1].per_dim[1] = 7.0f;  // axis 1 of class 1 pairs with this value
  m.classes[1].per_dim[2] = -1.0f;  // keeps the mean: 7 - 1 = 3 + 3
  BasePtr b = load_mem(dicwriter::write_num4(m));
  ASSERT_NE(b, nullptr);
  const odic_class_record &r0 = b->class_records[0], &r1 = b->class_records[1];
  // The mean is taken over both classes, (1 + 3) / 2 = 2, and gives each the factor 1 / (500 x 2).
  // Means per class, 1 and 3, would give two different factors.
  EXPECT_EQ(r0.factor, 0.001f);
  EXPECT_EQ(r1.factor, 0.001f);
  EXPECT_EQ(r0.offset, static_cast<float>(2 * std::log(3.0L)));
  // Axis 0 goes with value 3 and axis 1 with value 7, so the terms are ln(3 + 2) and ln(7 + 2).
  // Class 0 has 1 everywhere and gets ln 3 twice.
  EXPECT_EQ(r1.offset, static_cast<float>(std::log(5.0L) + std::log(9.0L)));
  EXPECT_EQ(r0.float_third[0], static_cast<float>(1.0L / 3));
  EXPECT_EQ(r1.float_third[0], 0.6f);
  EXPECT_EQ(r1.float_third[1], static_cast<float>(7.0L / 9));
  EXPECT_EQ(r1.float_third[2], -1.0f);  // -1 / (-1 + 2)
  // Axis k is scaled by the root of per-dimension value k after regularizing.
  const float a = m.classes[1].axes[D + 5];
  // Index D + 5 is axis 1 at dimension 5. The scale comes from value 1, 7 / (7 + 2), and not from
  // value 5, which would give 3 / (3 + 2).
  EXPECT_EQ(r1.float_axes[D + 5], static_cast<float>(a * std::sqrt(7.0L / 9)));
}

TEST(Num4Reader, PerClassValuesDoNotChangeTheModel) {
  testutil::LeakCheck leaks;
  Num4Base m = gen34test::num4_model(2, 1);
  BasePtr a = load_mem(dicwriter::write_num4(m));
  m.per_class = {123456, -9};
  BasePtr b = load_mem(dicwriter::write_num4(m));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->templates.size(), b->templates.size());
  // The template blocks must agree byte for byte, so none of the changed per-class numbers may
  // have found its way into them.
  EXPECT_EQ(std::memcmp(a->templates.data(), b->templates.data(), a->templates.size()), 0);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(a->class_records[c].aux1, b->class_records[c].aux1);
    EXPECT_EQ(a->class_records[c].offset, b->class_records[c].offset);
  }
}

TEST(Num4Reader, DamagedBodiesAreRefused) {
  testutil::LeakCheck leaks;
  // Each case starts from a fresh two-class model, so one change cannot leak into the next.
  auto with = [](auto change) {
    Num4Base m = gen34test::num4_model(2, 1);
    change(m);
    return dicwriter::write_num4(m);
  };
  Bytes short_by_one = with([](Num4Base &) {});
  short_by_one.pop_back();
  // Static, so that the lambdas in the table can use these two without capturing them.
  static const float nan = std::numeric_limits<float>::quiet_NaN();
  static const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char *name;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"one byte short", short_by_one},
      {"mean 0", with([](Num4Base &m) { for (auto &c : m.classes) c.fill_per_dim = 0; })},
      {"mean 0 from opposite values", with([](Num4Base &m) {
         // The values 2 and -2 average to 0, and the factor 1 / (500 x mean) would have no finite
         // value.
         m.classes[0].fill_per_dim = 2;
         m.classes[1].fill_per_dim = -2;
       })},
      {"NaN value", with([](Num4Base &m) { m.classes[1].per_dim.assign(D, 1.0f); m.classes[1].per_dim[9] = nan; })},
      {"infinite value", with([](Num4Base &m) { m.classes[0].per_dim.assign(D, inf); })},
      {"axis count -1", with([](Num4Base &m) { m.axis_count = -1; })},
      {"axis count 577", with([](Num4Base &m) { m.axis_count = 577; })},
      {"class count 0", with([](Num4Base &m) { m.count = 0; })},
      {"class count above the classes", with([](Num4Base &m) { m.count = 3; })},
      {"unknown section", with([](Num4Base &m) { m.sections.push_back({3, {}}); })},
      {"header only", Bytes(short_by_one.begin(), short_by_one.begin() + 32)},
  };
  for (const Case &c : cases) EXPECT_EQ(load_mem(c.bytes), nullptr) << c.name;
}

// A numeral file with biases and bigram tables after its lead-in.
Num4Base with_sections() {
  Num4Base m = gen34test::num4_model(3, 2);
  m.sections.push_back(dicwriter::gen4_biases({3, 2, 1}));
  m.sections.push_back(dicwriter::gen4_bigram({{0, 1, 1}, {1, 0, 1}, {{2, 10}, {0, 3}}}));
  return m;
}

TEST(Num4Reader, SectionsAfterTheLeadIn) {
  testutil::LeakCheck leaks;
  BasePtr b = load_file("num4s.dic", dicwriter::write_num4(with_sections()));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->biases.size(), 3u);
  EXPECT_EQ(b->biases[0], 3);
  ASSERT_EQ(b->freq_pairs.size(), 2u);
  // The pairs were written with 10 and 3 and are expected back as 15 and 4, so the weights change
  // on loading and are not the raw file numbers.
  EXPECT_EQ(b->freq_pairs[0].weight, 15);
  EXPECT_EQ(b->freq_pairs[1].weight, 4);
}

TEST(Num4Image, SameModelAsTheFileWithoutSections) {
  testutil::LeakCheck leaks;
  const Bytes bytes = dicwriter::write_num4(with_sections());
  BasePtr file = load_file("num4i.dic", bytes);
  ASSERT_NE(file, nullptr);

  // An odd address, overwritten and released right after the call.
  std::vector<uint8_t> block(bytes.size() + 1);
  std::memcpy(block.data() + 1, bytes.data(), bytes.size());
  BasePtr image(odic_base_mem_new(block.data() + 1));
  std::memset(block.data(), 0x5A, block.size());
  block = std::vector<uint8_t>();
  ASSERT_NE(image, nullptr);

  EXPECT_EQ(image->generation, 4);
  EXPECT_EQ(image->language, 4);
  EXPECT_EQ(std::memcmp(image->header, file->header, 32), 0);
  ASSERT_EQ(odic_base_num(image.get()), 3);
  // Class numbers start at 1 here, while the records below are indexed from 0.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(odic_base_code(image.get(), i), odic_base_code(file.get(), i));
  EXPECT_EQ(image->axis_count, file->axis_count);
  EXPECT_EQ(image->extractor, file->extractor);
  EXPECT_EQ(image->work_size, file->work_size);
  EXPECT_EQ(image->fine_method, 0x23);
  EXPECT_EQ(image->score_code, 0x71);
  ASSERT_EQ(image->templates.size(), file->templates.size());
  EXPECT_EQ(std::memcmp(image->templates.data(), file->templates.data(), file->templates.size()), 0);
  for (int c = 0; c < 3; ++c) {
    const odic_class_record &a = image->class_records[c], &f = file->class_records[c];
    EXPECT_EQ(a.scale, f.scale);
    EXPECT_EQ(a.factor, f.factor);
    EXPECT_EQ(a.offset, f.offset);
  }
  // The image contains the sections too, yet the memory loader leaves them out of the dictionary.
  EXPECT_TRUE(image->biases.empty());
  EXPECT_TRUE(image->freq_offsets.empty() && image->freq_counts.empty() && image->freq_pairs.empty());
  // Shows that the same bytes do carry sections, so the empty tables above are a difference
  // between the loaders.
  EXPECT_FALSE(file->biases.empty());
}

TEST(Num4Image, OtherMagicsAndBadBodiesYieldNull) {
  testutil::LeakCheck leaks;
  const Bytes good = dicwriter::write_num4(gen34test::num4_model(1, 1));
  // The generation-4 base magic is refused as well: from memory, sharing the generation is not
  // enough.
  for (const char *magic : {dicwriter::kBaseV4, dicwriter::kBaseV3, dicwriter::kBaseV6, dicwriter::kUserV4}) {
    Bytes image = dicwriter::make_header(magic, "JA");
    image.insert(image.end(), good.begin() + 32, good.end());
    EXPECT_EQ(load_image(image), nullptr) << magic;
  }
  // A mean of 0 is refused on this route too.
  Num4Base zero = gen34test::num4_model(1, 1, 0.0f);
  EXPECT_EQ(load_image(dicwriter::write_num4(zero)), nullptr);
  EXPECT_NE(load_image(good), nullptr);
}

TEST(Num4Loaders, AllocationFailuresLeaveNothingBehind) {
  const Bytes bytes = dicwriter::write_num4(with_sections());
  const std::string path = testutil::write_temp("oom.dic", bytes);
  // Unlike the generation-2 sweep, no fixed number of failures is demanded. The model has
  // sections, so the file route also goes through their allocations.
  dictest::sweep_loader([&] { return odic_base_new(path.c_str()); });
  dictest::sweep_loader([&] { return odic_base_mem_new(bytes.data()); });
}

}  // namespace
