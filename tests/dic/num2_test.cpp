// Generation-2 numeral dictionaries from files and from memory images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/num2_fixture.h"
#include "common/test_util.h"
#include "dic/base.h"
#include "dic/dic_fixture.h"
#include "feat/extractor.h"
#include "num2_writer.h"
#include "tarnwick.h"

namespace {

using dicwriter::Bytes;
using dicwriter::Num2Base;
using dictest::BasePtr;

// The loader gets an address and no length, so the image has to hold every record its count
// announces. The returned BasePtr owns the dictionary.
BasePtr load_image(const Bytes &bytes) { return BasePtr(odic_base_mem_new(bytes.data())); }

// Every value of class c as the model wrote it.
void expect_class(const odic_base_t &b, size_t c, const dicwriter::Num2Class &k) {
  SCOPED_TRACE(c);
  // The codes array counts from 0, whereas odic_base_code counts classes from 1.
  EXPECT_EQ(b.codes[c], k.code);
  const odic_class_record &r = b.class_records[c];
  // A failed ASSERT leaves this helper but not the calling test, so each class reports at most its
  // first wrong value here and the caller goes on with the next class.
  for (int i = 0; i < dicwriter::kNum2Dim; ++i) ASSERT_EQ(r.ref[i], k.ref[i]) << i;
  for (int i = 0; i < dicwriter::kNum2Axes * dicwriter::kNum2Dim; ++i) ASSERT_EQ(r.axes[i], k.axes[i]) << i;
  for (int i = 0; i < dicwriter::kNum2Axes; ++i) ASSERT_EQ(r.weights[i], k.weights[i]) << i;
  EXPECT_EQ(r.num_scale, k.scale);
  EXPECT_EQ(r.num_offset, k.offset);
}

void expect_model(const odic_base_t &b, const Num2Base &m) {
  EXPECT_EQ(b.generation, 2);
  EXPECT_EQ(b.language, 0);
  EXPECT_EQ(b.layout, odic_layout::num2);
  EXPECT_EQ(std::memcmp(b.header, dicwriter::kNumV2, 24), 0);
  EXPECT_EQ(b.raw_dim, 64);
  EXPECT_EQ(b.proj_dim, 64);
  EXPECT_EQ(b.axis_count, 10);
  EXPECT_EQ(b.fine_method, 0x24);
  EXPECT_EQ(b.score_code, 0x71);
  // The score constants must be exactly these doubles; no tolerance is given.
  EXPECT_EQ(b.score.s1, -178.5714);
  EXPECT_EQ(b.score.s2, 5858035.7142);
  EXPECT_EQ(b.score.s3, 1.0);
  EXPECT_EQ(b.score.s4, 32749.0);
  EXPECT_EQ(b.score.s5, 32805.0);
  int work_size = 0;
  // ofeat_select also writes the scratch size through its last argument. The dictionary must hold
  // the extractor and the size of one and the same selection.
  EXPECT_EQ(b.extractor, ofeat_select(3, 4, 4, 4, 4, &work_size));
  EXPECT_EQ(b.work_size, work_size);
  EXPECT_EQ(b.ref_count, 0);
  ASSERT_EQ(odic_base_num(&b), static_cast<int32_t>(m.classes.size()));
  // Both sizes are settled before the loop, because expect_class indexes the records without a
  // bound check of its own.
  ASSERT_EQ(b.class_records.size(), m.classes.size());
  for (size_t c = 0; c < m.classes.size(); ++c) expect_class(b, c, m.classes[c]);
}

TEST(Num2Reader, OneRecordLoadsWithItsCode) {
  testutil::LeakCheck leaks;
  Num2Base m = num2test::make_model(1);
  // A code with its top bit set: reading it as a signed 16-bit number would give a negative value
  // and fail the check below.
  m.classes[0].code = 0xBEEF;
  const Bytes bytes = dicwriter::write_num2(m);
  // Header, count and one record: 32 + 4 + 1434 = 1470 bytes.
  ASSERT_EQ(bytes.size(), 32u + 4u + 1434u);
  BasePtr b = dictest::load_file("one.dic", bytes);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(odic_base_num(b.get()), 1);
  EXPECT_EQ(odic_base_code(b.get(), 1), 0xBEEF);
  EXPECT_EQ(odic_base_code(b.get(), 2), 0);
}

TEST(Num2Reader, EveryRecordFieldReachesItsClass) {
  const Num2Base m = num2test::make_model(3);
  BasePtr b = dictest::load_file("three.dic", dicwriter::write_num2(m));
  ASSERT_NE(b, nullptr);
  expect_model(*b, m);
}

TEST(Num2Reader, DamagedBodiesAreRefused) {
  testutil::LeakCheck leaks;
  const Bytes good = dicwriter::write_num2(num2test::make_model(2));
  struct Case {
    const char *name;
    Bytes bytes;
  };
  auto with_count = [&](int32_t count) {
    Num2Base m = num2test::make_model(2);
    // Changes only the number written to the file; both records stay. A count of 3 therefore asks
    // for 1434 bytes more than there are.
    m.count = count;
    return dicwriter::write_num2(m);
  };
  const std::vector<Case> cases = {
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"header only", Bytes(good.begin(), good.begin() + 32)},
      {"count without records", Bytes(good.begin(), good.begin() + 36)},
      {"count 0", with_count(0)},
      {"count -1", with_count(-1)},
      {"count above the records", with_count(3)},
      {"count 32768", with_count(32768)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dictest::load_file("damaged.dic", c.bytes), nullptr);
  }
  // Trailing bytes after the records are not read.
  Bytes longer = good;
  longer.push_back(7);
  EXPECT_NE(dictest::load_file("longer.dic", longer), nullptr);
}

TEST(Num2Image, LoadsTheSameDictionaryAsTheFile) {
  testutil::LeakCheck leaks;
  const Num2Base m = num2test::make_model(4);
  const Bytes bytes = dicwriter::write_num2(m);
  BasePtr from_file = dictest::load_file("image.dic", bytes);
  ASSERT_NE(from_file, nullptr);

  // The image starts at an odd address, and it is overwritten and released
  // right after the call: the dictionary keeps copies of everything.
  std::vector<uint8_t> block(bytes.size() + 1);
  std::memcpy(block.data() + 1, bytes.data(), bytes.size());
  BasePtr from_image(odic_base_mem_new(block.data() + 1));
  std::memset(block.data(), 0xA5, block.size());
  block = std::vector<uint8_t>();
  ASSERT_NE(from_image, nullptr);

  expect_model(*from_image, m);
  EXPECT_EQ(std::memcmp(from_image->header, from_file->header, 32), 0);
  // The sizes must agree first, since memcmp reads from_file's length out of both blocks.
  ASSERT_EQ(from_image->templates.size(), from_file->templates.size());
  EXPECT_EQ(std::memcmp(from_image->templates.data(), from_file->templates.data(),
                        from_file->templates.size()),
            0);
}

TEST(Num2Image, OnlyTheNumeralMagicIsAccepted) {
  testutil::LeakCheck leaks;
  EXPECT_EQ(odic_base_mem_new(nullptr), nullptr);
  const Bytes body = dicwriter::write_num2(num2test::make_model(1));
  struct Case {
    const char *magic;
    const char *tag;
  };
  // Every header here stands before the same valid body. The generation-4 numeral magic is not in
  // the list because the memory loader accepts it as well, with a body of its own.
  const Case cases[] = {
      {dicwriter::kBaseV6, "JA"},  {dicwriter::kNumV6, "BET"},   {dicwriter::kBaseV3, ""},
      {dicwriter::kBaseV4, "JA"},  {dicwriter::kUserV6, "JA"},   {dicwriter::kUserV3, ""},
      {dicwriter::kCnUserV2, ""},  {dicwriter::kCnBaseV2, ""},   {dicwriter::kHwBaseV2, ""},
      {"VELKOR NUM INTEL_DIC v2", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.magic);
    Bytes image = dicwriter::make_header(c.magic, c.tag);
    image.insert(image.end(), body.begin() + 32, body.end());
    EXPECT_EQ(load_image(image), nullptr);
  }
  // With its own header the same body loads, so the refusals above come from the header alone.
  EXPECT_NE(load_image(body), nullptr);
}

// The load needs four blocks: the object, the codes, the records block and
// the class records.
void sweep_loader(const std::function<odic_base_t *()> &load) {
  // The count of 4 holds for the file and the memory loader alike. A change that adds or saves an
  // allocation in either one has to adjust it.
  dictest::sweep_loader(load, [](int failures) { EXPECT_EQ(failures, 4); });
}

TEST(Num2Loaders, AllocationFailuresLeaveNothingBehind) {
  const Bytes bytes = dicwriter::write_num2(num2test::make_model(2));
  const std::string path = testutil::write_temp("oom.dic", bytes);
  // The lambda holds path by reference and runs again for each attempt, so path must outlive the
  // sweep.
  sweep_loader([&] { return odic_base_new(path.c_str()); });
  sweep_loader([&] { return odic_base_mem_new(bytes.data()); });
}

}  // namespace
