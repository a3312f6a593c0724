// Generation-3 and generation-4 general bodies: every field, the
// generation-3 bigram block, the generation-4 sections, damaged bodies and
// allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/gen34_fixture.h"
#include "common/test_util.h"
#include "dic/dic_fixture.h"
#include "feat/extractor.h"

namespace {

using dicwriter::Bytes;
using dicwriter::Gen3Base;
using dicwriter::Gen4Base;
using dictest::BasePtr;
using dictest::load_file;
using dictest::load_mem;

// The fields that both generations fix, and the general template block.
void expect_general(const odic_base_t &b, const std::vector<int16_t> &templates) {
  // Callers use this for generations 3 and 4 alike, so it holds only what does not depend on the
  // sections or on the generation's own tables.
  EXPECT_EQ(b.layout, odic_layout::gen34);
  EXPECT_EQ(b.raw_dim, 64);
  EXPECT_EQ(b.proj_dim, 24);
  EXPECT_EQ(b.axis_count, 4);
  EXPECT_EQ(b.fine_method, 0);
  EXPECT_EQ(b.work_size, 0);
  EXPECT_TRUE(b.class_records.empty());
  EXPECT_EQ(b.extractor, ofeat_select(0, 4, 4, 4, 0, nullptr));
  // The templates are held as bytes, 120 16-bit values per class: three classes make 720 bytes.
  // The size is asserted first because the loop below takes its bound from it and indexes the
  // expected values with it.
  ASSERT_EQ(b.templates.size(), 2 * 120 * static_cast<size_t>(b.class_count));
  const int16_t *t = reinterpret_cast<const int16_t *>(b.templates.data());
  for (size_t i = 0; i < b.templates.size() / 2; ++i) ASSERT_EQ(t[i], templates[i]) << i;
}

TEST(Gen3Reader, EveryFieldInItsPlace) {
  // Declared before the BasePtr so that it is destroyed after it, and the live blocks are counted
  // once the dictionary has been deleted.
  testutil::LeakCheck leaks;
  const Gen3Base m = gen34test::gen3_model(3);
  BasePtr b = load_file("g3.dic", dicwriter::write_gen3(m));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->generation, 3);
  EXPECT_EQ(b->language, 0);
  ASSERT_EQ(odic_base_num(b.get()), 3);
  // Class numbers start at 1 here, so number 3 is the last of the codes 0x3021 to 0x3023.
  EXPECT_EQ(odic_base_code(b.get(), 3), 0x3023);
  expect_general(*b, m.templates);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(b->rejection_masks[c], m.masks[c]);
    EXPECT_EQ(b->biases[c], m.biases[c]);
  }
  for (int i = 0; i < 24; ++i) EXPECT_EQ(b->signature_thresholds[i], m.thresholds[i]);
  for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(b->projection[i], m.projection[i]);
  EXPECT_EQ(b->neighbour_width, 30);
  ASSERT_EQ(b->neighbours.size(), 90u);
  for (int i = 0; i < 90; ++i) EXPECT_EQ(b->neighbours[i], m.neighbours[i]);
  // Not 3970 classes: no bigram tables, and bytes after the biases are not read.
  EXPECT_TRUE(b->freq_offsets.empty());
  Gen3Base longer = m;
  longer.bigram_block = dicwriter::gen3_bigram_block({{{1, 2}}});
  EXPECT_NE(load_mem(dicwriter::write_gen3(longer)), nullptr);
}

// Cuts the file at each length from 32 bytes up to one byte short of the whole, so a missing end
// is noticed in whichever array it falls.
TEST(Gen3Reader, EveryTruncationIsRefused) {
  testutil::LeakCheck leaks;
  const Bytes good = dicwriter::write_gen3(gen34test::gen3_model(2));
  for (size_t size = 32; size < good.size(); ++size)
    ASSERT_EQ(load_mem(Bytes(good.begin(), good.begin() + static_cast<long>(size))), nullptr) << size;
  // The uncut bytes must load, or the refusals above would say nothing about truncation.
  EXPECT_NE(load_mem(good), nullptr);
}

TEST(Gen3Reader, BadClassCountsAreRefused) {
  testutil::LeakCheck leaks;
  for (int32_t count : {0, -1, 32768}) {
    Gen3Base m = gen34test::gen3_model(1);
    // Overrides the count while the arrays still describe one class. 32768 is one more than an
    // int16_t can hold, the type of the model's neighbour indices.
    m.count = count;
    EXPECT_EQ(load_mem(dicwriter::write_gen3(m)), nullptr) << count;
  }
}

// A 3970-class dictionary with lists for classes 0, 5 and 3969; class 1's
// index is 0 and class 2's is past the block, so neither has a list.
Gen3Base bigram_model() {
  Gen3Base m = gen34test::gen3_model(dicwriter::kGen3BigramClasses);
  dicwriter::PairLists lists(dicwriter::kGen3BigramClasses);
  lists[0] = {{7, 100}, {8, 200}};
  lists[5] = {{3969, 65535}};
  lists[3969] = {{0, 1}, {1, 2}, {2, 3}};
  std::vector<uint16_t> block = dicwriter::gen3_bigram_block(lists);
  // An index equal to the number of values is the first one past the end, since the last valid
  // index is one less.
  block[2] = dicwriter::kGen3BigramValues;
  m.bigram_block = block;
  return m;
}

// The lists end up packed in class order in one pool, 2 + 1 + 3 = 6 pairs, with an offset and a
// count for each class. A class without a list has count 0.
TEST(Gen3Reader, BigramBlockOfExactly3970Classes) {
  testutil::LeakCheck leaks;
  BasePtr b = load_mem(dicwriter::write_gen3(bigram_model()));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->freq_offsets.size(), 3970u);
  ASSERT_EQ(b->freq_pairs.size(), 6u);
  EXPECT_EQ(b->freq_counts[0], 2);
  EXPECT_EQ(b->freq_counts[1], 0);
  EXPECT_EQ(b->freq_counts[2], 0);
  EXPECT_EQ(b->freq_counts[5], 1);
  EXPECT_EQ(b->freq_counts[3969], 3);
  // Class 0 takes pairs 0 and 1, so class 5 starts at 2 and its single pair moves the next offset
  // to 3. No class from 6 to 3968 has a list, so class 3969 starts at 3 as well and ends with pair
  // 5.
  EXPECT_EQ(b->freq_offsets[5], 2u);
  EXPECT_EQ(b->freq_offsets[6], 3u);
  EXPECT_EQ(b->freq_offsets[3969], 3u);
  EXPECT_EQ(b->freq_pairs[1].class_index, 8);
  EXPECT_EQ(b->freq_pairs[1].weight, 200);
  EXPECT_EQ(b->freq_pairs[2].weight, 65535);  // generation 3 does not scale weights
  EXPECT_EQ(b->freq_pairs[5].class_index, 2);

  // One class more: the reader stops after the biases, whatever follows.
  Gen3Base more = bigram_model();
  more.codes.push_back(0x7000);
  BasePtr b2 = load_mem(dicwriter::write_gen3(more));
  ASSERT_NE(b2, nullptr);
  EXPECT_TRUE(b2->freq_offsets.empty() && b2->freq_counts.empty() && b2->freq_pairs.empty());
}

// Moves the list of class 4 about the end of the block to find the exact limit between a list that
// fits and one that does not.
TEST(Gen3Reader, ListsMustEndInsideTheBlock) {
  testutil::LeakCheck leaks;
  const int32_t last = dicwriter::kGen3BigramValues - 1;
  struct Case {
    int32_t start;  // index of the list of class 4
    uint16_t pairs;
    bool loads;
  };
  // A list is its pair count followed by two values per pair. Two pairs at last - 4 fill the
  // values up to last and fit; at last - 3 they would need last + 1. At last itself only the count
  // fits, so 0 pairs load and 1 pair does not.
  const Case cases[] = {{last - 4, 2, true}, {last - 3, 2, false}, {last, 1, false},
                        {last, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    // Built anew for each case, so that the values written by one case do not remain in the next.
    Gen3Base m = bigram_model();
    (*m.bigram_block)[4] = static_cast<uint16_t>(c.start);
    (*m.bigram_block)[static_cast<size_t>(c.start)] = c.pairs;
    BasePtr b = load_mem(dicwriter::write_gen3(m));
    EXPECT_EQ(b != nullptr, c.loads);
    if (b != nullptr) EXPECT_EQ(b->freq_counts[4], c.pairs);
  }
}

// A generation-4 body without sections is complete. Biases, masks, thresholds and bigram tables
// then stay empty, while the neighbour table comes with the lead-in: 3 classes of width 2 give 6
// values.
TEST(Gen4Reader, LeadInAloneLoads) {
  testutil::LeakCheck leaks;
  const Gen4Base m = gen34test::gen4_model(3, 2);
  BasePtr b = load_file("g4.dic", dicwriter::write_gen4(m));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->generation, 4);
  EXPECT_EQ(b->language, 0);  // the tag JA
  expect_general(*b, m.templates);
  for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(b->projection[i], m.projection[i]);
  EXPECT_EQ(b->neighbour_width, 2);
  ASSERT_EQ(b->neighbours.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b->neighbours[i], m.neighbours[i]);
  EXPECT_TRUE(b->biases.empty());
  EXPECT_TRUE(b->rejection_masks.empty() && b->signature_thresholds.empty());
  EXPECT_TRUE(b->freq_offsets.empty());

  // A width of 0 or below means no neighbour table and is no error; -3 is stored as 0.
  for (int32_t width : {0, -3}) {
    Gen4Base none = gen34test::gen4_model(3, width);
    BasePtr b2 = load_mem(dicwriter::write_gen4(none));
    ASSERT_NE(b2, nullptr) << width;
    EXPECT_EQ(b2->neighbour_width, 0);
    EXPECT_TRUE(b2->neighbours.empty());
  }
}

TEST(Gen4Reader, SectionsFillTheirFields) {
  testutil::LeakCheck leaks;
  Gen4Base m = gen34test::gen4_model(2, 0);
  m.tag = "CN_T";
  const std::vector<int16_t> thresholds(24, 5);
  m.sections.push_back(dicwriter::gen4_coarse(thresholds, {0xF0u, 0x0Fu}));
  m.sections.push_back(dicwriter::gen4_biases({-4, 9}));
  // The three lists are offsets, counts and pairs: class 0 has 3 pairs from 0 and class 1 has 1
  // pair from 3.
  m.sections.push_back(dicwriter::gen4_bigram({{0, 3}, {3, 1}, {{1, 3}, {0, 1}, {1, 65535}, {0, 0}}}));
  m.trailer = Bytes(3, 0xFF);  // less than a tag: the end of the file
  BasePtr b = load_mem(dicwriter::write_gen4(m));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->language, 2);
  EXPECT_EQ(b->rejection_masks[0], 0xF0u);
  EXPECT_EQ(b->rejection_masks[1], 0x0Fu);
  EXPECT_EQ(b->signature_thresholds[23], 5);
  EXPECT_EQ(b->biases[0], -4);
  EXPECT_EQ(b->biases[1], 9);
  ASSERT_EQ(b->freq_pairs.size(), 4u);
  // Weights are scaled by 1.5, truncated, low 16 bits kept.
  const uint16_t scaled[4] = {4, 1, static_cast<uint16_t>(98302), 0};
  // 3 becomes 4.5 and is stored as 4. 65535 becomes 98302.5, is cut to 98302, and keeps 98302 -
  // 65536 = 32766.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b->freq_pairs[i].weight, scaled[i]) << i;
  EXPECT_EQ(b->freq_pairs[2].class_index, 1);
}

TEST(Gen4Reader, BadSectionsAreRefused) {
  testutil::LeakCheck leaks;
  // Puts the given sections behind a sound lead-in of 2 classes, so that a refusal comes from the
  // sections or the trailer.
  auto with = [](std::vector<dicwriter::Gen4Section> sections, Bytes trailer = {}) {
    Gen4Base m = gen34test::gen4_model(2, 1);
    m.sections = std::move(sections);
    m.trailer = std::move(trailer);
    return dicwriter::write_gen4(m);
  };
  Bytes truncated = with({dicwriter::gen4_biases({1, 2})});
  // Drops one byte, which leaves the second 16-bit bias half present.
  truncated.pop_back();
  struct Case {
    const char *name;
    Bytes bytes;
  };
  // In "list past the pool" class 0 claims 2 pairs from a pool of 1. In "pairs short" class 1
  // claims pairs 1 and 2 from a pool of 2. "masks short" has one mask for two classes.
  const std::vector<Case> cases = {
      {"tag 3", with({dicwriter::Gen4Section{3, {}}})},
      {"tag -1", with({dicwriter::Gen4Section{-1, Bytes(8, 0)}})},
      {"truncated biases", truncated},
      {"masks short", with({dicwriter::gen4_coarse(std::vector<int16_t>(24, 0), {1})})},
      {"list past the pool", with({dicwriter::gen4_bigram({{0, 1}, {2, 0}, {{0, 1}}})})},
      {"pairs short", with({dicwriter::gen4_bigram({{0, 1}, {1, 2}, {{0, 1}, {1, 1}}})})},
      {"neighbours short", [] {
         Gen4Base m = gen34test::gen4_model(2, 3);
         // The model keeps its width of 3, which calls for 6 values with 2 classes, but no longer
         // holds any.
         m.neighbours.clear();
         Bytes b = dicwriter::write_gen4(m);
         b.resize(b.size() - 1);
         return b;
       }()},
  };
  for (const Case &c : cases) EXPECT_EQ(load_mem(c.bytes), nullptr) << c.name;
}

TEST(Gen34Readers, AllocationFailuresLeaveNothingBehind) {
  // The full 3970 classes are needed here, because with another count the bigram block is not read
  // and its allocations would escape the sweep.
  dicwriter::Gen3Base g3 = gen34test::gen3_model(dicwriter::kGen3BigramClasses);
  dicwriter::PairLists lists(dicwriter::kGen3BigramClasses);
  lists[1] = {{2, 3}};
  g3.bigram_block = dicwriter::gen3_bigram_block(lists);
  const std::string path3 = testutil::write_temp("oom3.dic", dicwriter::write_gen3(g3));
  // The file is written beforehand, so only loading and deleting run under injected failures. The
  // default check also demands more than 2 failing attempts.
  dictest::sweep_loader([&] { return odic_base_new(path3.c_str()); });

  // Carries all three kinds of section, so that the allocations made for them are failed in turn
  // too.
  Gen4Base g4 = gen34test::gen4_model(2, 2);
  g4.sections.push_back(dicwriter::gen4_coarse(std::vector<int16_t>(24, 0), {1, 2}));
  g4.sections.push_back(dicwriter::gen4_biases({1, 2}));
  g4.sections.push_back(dicwriter::gen4_bigram({{0, 1}, {1, 1}, {{1, 1}, {0, 1}}}));
  const std::string path4 = testutil::write_temp("oom4.dic", dicwriter::write_gen4(g4));
  dictest::sweep_loader([&] { return odic_base_new(path4.c_str()); });
}

}  // namespace
