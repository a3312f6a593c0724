// Header identification and the odic_base_new flow up to the body reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/gen6_fixture.h"
#include "common/test_util.h"
#include "dic/dic_fixture.h"
#include "dic/base.h"
#include "dic/magic.h"
#include "tarnwick.h"

namespace {

using dicwriter::Bytes;
using dictest::BasePtr;
using dictest::load_file;

// One expected lookup: a header is built from magic and tag, then searched for in the rows
// first_row to last_row, both ends included, so 5 to 5 still finds row 5.
struct HeaderCase {
  const char *magic;
  const char *tag;
  int first_row, last_row;
  int row;  // expected matching row, 0 for none
  // Compared only when a row is expected, so the 0 in entries without a row carries no meaning. A
  // matched row can still give -1, as the two CN magics of generation 2 do.
  int32_t language;
};

TEST(DicMagic, HeadersMatchTheirRows) {
  const HeaderCase cases[] = {
      {dicwriter::kBaseV6, "JA", 1, 10, 1, 0},
      {dicwriter::kBaseV6, "JAPAN", 1, 10, 1, 0},  // tags are prefixes
      {dicwriter::kBaseV6, "CN_SX", 1, 10, 1, 1},
      {dicwriter::kBaseV6, "CN_T", 1, 10, 1, 2},
      {dicwriter::kBaseV6, "BETA", 1, 10, 1, 3},
      {dicwriter::kBaseV6, "XX", 1, 10, 0, 0},     // unknown tag: no row at all
      {dicwriter::kBaseV6, "CN", 1, 10, 0, 0},     // too short for CN_S
      {dicwriter::kBaseV6, "", 1, 10, 0, 0},
      {dicwriter::kNumV6, "JA", 1, 10, 2, 3},      // numeral: 3 whatever the tag
      {dicwriter::kNumV6, "", 1, 10, 0, 0},        // but the tag must be valid
      {dicwriter::kBaseV5, "BET", 1, 10, 3, 3},
      {dicwriter::kBaseV4, "CN_S", 1, 10, 4, 1},
      {dicwriter::kNumV4, "??", 1, 10, 5, 4},      // tag not read
      {dicwriter::kBaseV3, "", 1, 10, 6, 0},
      {dicwriter::kCnBaseV2, "", 1, 10, 7, -1},
      {dicwriter::kNumV2, "", 1, 10, 8, 0},
      {dicwriter::kHwBaseV6, "", 1, 10, 9, 7},
      {dicwriter::kHwBaseV2, "", 1, 10, 10, 7},
      {"VELKOR HW_BASE INTEL_DIC v3", "", 1, 10, 10, 7},  // 24 bytes compared
      {"VELKOR HW_BASE INTEL_DIC", "", 1, 10, 10, 7},
      {"VELKOR NUM INTEL_DIC v6", "BET", 1, 10, 0, 0},    // one blank after NUM
      {"VELKOR BASE INTEL_DIC v", "JA", 1, 10, 0, 0},
      {dicwriter::kUserV6, "BET", 1, 10, 0, 0},           // user magic among base rows
      {dicwriter::kUserV6, "BET", 11, 15, 11, 3},
      {dicwriter::kUserV5, "JA", 11, 15, 12, 0},
      {dicwriter::kUserV4, "XX", 11, 15, 0, 0},
      {dicwriter::kUserV3, "", 11, 15, 14, 0},
      {dicwriter::kCnUserV2, "", 11, 15, 15, -1},
      {dicwriter::kBaseV6, "JA", 11, 15, 0, 0},           // base magic among user rows
      {dicwriter::kNumV4, "", 5, 5, 5, 4},
      {dicwriter::kNumV2, "", 5, 5, 0, 0},
  };
  for (const HeaderCase &c : cases) {
    SCOPED_TRACE(std::string(c.magic) + " / " + c.tag);
    const Bytes h = dicwriter::make_header(c.magic, c.tag);
    const odic_magic_row *row = odic_match_magic(h.data(), c.first_row, c.last_row);
    if (c.row == 0) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->row, c.row);
    // The result must point into the table itself, not at a copy. Rows count from 1 and array
    // entries from 0, so row 4 is entry 3.
    EXPECT_EQ(row, &odic_magic_table[c.row - 1]);
    // The code depends on the row as well as on the tag: "JA" gives 0 under the base magic of
    // generation 6 but 3 under the numeral one.
    EXPECT_EQ(odic_magic_language(*row, h.data()), c.language);
  }
}

TEST(DicMagic, RowsAndTags) {
  for (int r = 1; r <= odic_magic_rows; ++r) {
    const odic_magic_row &row = odic_magic_table[r - 1];
    EXPECT_EQ(row.row, r);
    EXPECT_EQ(row.user, r >= 11);
    // row.bytes is how much of the magic is compared. Row 10 compares 24 of its 27 characters,
    // which stops before the blank and the version, so a header ending in v3 matches it too.
    EXPECT_EQ(std::strlen(row.magic), r == 10 ? 27u : static_cast<size_t>(row.bytes));
  }
  // One generation per row in table order, ten base rows and then five user rows. The loop runs to
  // odic_magic_rows, so a new row needs its entry here.
  const int32_t gens[] = {6, 6, 5, 4, 4, 3, 2, 2, 6, 2, 6, 5, 4, 3, 2};
  for (int r = 0; r < odic_magic_rows; ++r) EXPECT_EQ(odic_magic_table[r].generation, gens[r]);

  // The magic test of each row is independent of the order.
  const Bytes hw6 = dicwriter::make_header(dicwriter::kHwBaseV6, "");
  // A result of 0 means a match and -1 none. This header passes rows 9 and 10 alike because they
  // share the 24 bytes row 10 compares, so the search reports 9 only because it tries that row
  // first.
  EXPECT_EQ(odic_magic_test(odic_magic_table[odic_row_hw_base_v6 - 1], hw6.data()), 0);
  EXPECT_EQ(odic_magic_test(odic_magic_table[odic_row_hw_base_v2 - 1], hw6.data()), 0);
  EXPECT_EQ(odic_magic_test(odic_magic_table[odic_row_base_v6 - 1], hw6.data()), -1);

  struct { const char *tag; int32_t code; } tags[] = {
      {"JA", 0}, {"JAX", 0}, {"CN_S", 1}, {"CN_T", 2}, {"BET", 3}, {"BE", -1},
      {"CN_X", -1}, {"ja", -1}, {"", -1}};
  for (auto t : tags) {
    // The magic stays empty because odic_language_of looks at the tag alone. Only the listed
    // prefix counts: "JAX" passes as "JA", while "BE" is one letter short of "BET".
    const Bytes h = dicwriter::make_header("", t.tag);
    EXPECT_EQ(odic_language_of(h.data()), t.code) << t.tag;
  }
  // Empty and out-of-table ranges match nothing.
  const Bytes base6 = dicwriter::make_header(dicwriter::kBaseV6, "JA");
  EXPECT_EQ(odic_match_magic(base6.data(), 2, 1), nullptr);
  EXPECT_EQ(odic_match_magic(base6.data(), -5, 1), &odic_magic_table[0]);
  EXPECT_EQ(odic_match_magic(base6.data(), 16, 40), nullptr);
}

Bytes with_header(Bytes body_of, const Bytes &header) {
  // Overwrites the leading bytes in place, so the body must be at least as long as the header. The
  // body came in by value, which leaves the caller's bytes unchanged for the next case.
  std::copy(header.begin(), header.end(), body_of.begin());
  return body_of;
}

TEST(BaseNew, RefusesWhatItCannotIdentify) {
  testutil::LeakCheck leaks;
  const Bytes good = dicwriter::write_gen6(testutil::gen6_model({0x41, 0x42}));
  EXPECT_EQ(odic_base_new(nullptr), nullptr);
  EXPECT_EQ(odic_base_new(testutil::temp_path("does-not-exist.dic").c_str()), nullptr);
  EXPECT_EQ(load_file("short.dic", Bytes(good.begin(), good.begin() + 31)), nullptr);
  EXPECT_EQ(load_file("empty.dic", Bytes()), nullptr);

  // The same generation-6 body behind headers that must not load.
  const std::pair<const char *, const char *> refused[] = {
      {dicwriter::kBaseV6, "XX"},
      {dicwriter::kNumV6, "NO"},
      {"VELKOR NUM INTEL_DIC v6", "BET"},
      {dicwriter::kCnBaseV2, ""},
      {dicwriter::kUserV6, "BET"},
      {dicwriter::kUserV3, ""},
  };
  for (auto [magic, tag] : refused)
    EXPECT_EQ(load_file("refused.dic", with_header(good, dicwriter::make_header(magic, tag))),
              nullptr)
        << magic << " / " << tag;

  // A whole user dictionary is no base dictionary either.
  EXPECT_EQ(load_file("user.dic", dicwriter::write_user(testutil::gen6_user_model({0x41}, 4))),
            nullptr);
}

TEST(BaseNew, FillsTheHead) {
  testutil::LeakCheck leaks;
  dicwriter::Gen6Base m = testutil::gen6_model({0x41, 0x42, 0x43}, "CN_TW");
  Bytes bytes = dicwriter::write_gen6(m);
  bytes[24] = 0xAB;  // unread header bytes are kept as read
  bytes[31] = 0xCD;
  BasePtr base = load_file("head.dic", bytes);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->generation, 6);
  EXPECT_EQ(base->language, 2);
  EXPECT_EQ(base->ref_count, 0);
  EXPECT_EQ(base->layout, odic_layout::gen6);
  EXPECT_EQ(std::memcmp(base->header, bytes.data(), 32), 0);
  EXPECT_EQ(odic_base_num(base.get()), 3);
  EXPECT_EQ(odic_base_code(base.get(), 1), 0x41);
  EXPECT_EQ(odic_base_code(base.get(), 3), 0x43);
  // Class numbers run from 1 to the class count; a number past the end yields code 0 instead of
  // failing.
  EXPECT_EQ(odic_base_code(base.get(), 4), 0);

  // The numeral magic loads the same body with language 3 whatever the tag.
  m.numeral = true;
  m.tag = "JA";
  BasePtr num = load_file("num6.dic", dicwriter::write_gen6(m));
  ASSERT_NE(num, nullptr);
  EXPECT_EQ(num->generation, 6);
  EXPECT_EQ(num->language, 3);
}

TEST(BaseNew, GenerationFiveHasNoClasses) {
  testutil::LeakCheck leaks;
  // The header alone, or with any bytes after it: no body is read.
  for (size_t extra : {0u, 7u}) {
    Bytes bytes = dicwriter::make_header(dicwriter::kBaseV5, "JA");
    // Gives files of 32 and 39 bytes; both must load with the same empty result, so the filler
    // cannot have been taken for a body.
    bytes.resize(32 + extra, 0x5A);
    BasePtr base = load_file("gen5.dic", bytes);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->generation, 5);
    EXPECT_EQ(base->language, 0);
    EXPECT_EQ(base->layout, odic_layout::gen5);
    EXPECT_EQ(odic_base_num(base.get()), 0);
    EXPECT_EQ(odic_base_code(base.get(), 1), 0);
  }
  // The same header without a tag is refused, so a missing body is fine in generation 5 but an
  // unknown language is not.
  EXPECT_EQ(load_file("gen5-notag.dic", dicwriter::make_header(dicwriter::kBaseV5, "")), nullptr);
}

}  // namespace
