// Damaged generation-6 dictionaries: every one yields NULL, reads nothing
// outside the input, allocates nothing the input cannot fill, and leaks
// nothing; also when any allocation fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/gen6_fixture.h"
#include "common/test_util.h"
#include "dic/dic_fixture.h"

namespace {

using dicwriter::Bytes;
using dictest::BasePtr;
using dictest::load_file;
using dictest::load_mem;

void put_i32_at(Bytes &b, size_t at, int32_t v) {
  Bytes four;
  dicwriter::put_i32(four, v);
  std::copy(four.begin(), four.end(), b.begin() + static_cast<ptrdiff_t>(at));
}

TEST(Gen6Malformed, EveryTruncationFails) {
  testutil::LeakCheck leaks;
  const Bytes whole = dictest::fine_last(dictest::full_model());
  ASSERT_NE(load_mem(whole), nullptr);
  for (size_t len = 0; len < whole.size(); ++len) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(len));
    EXPECT_EQ(load_mem(cut), nullptr) << "cut at " << len;
  }
  // The file reader sees the same end of input.
  for (size_t len : {size_t{31}, size_t{32}, size_t{40}, whole.size() / 2, whole.size() - 1}) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(len));
    EXPECT_EQ(load_file("cut.dic", cut), nullptr) << "cut at " << len;
  }
}

// Sizes a damaged file claims must be refused before anything that large is
// allocated: at most the object and its codes are taken.
TEST(Gen6Malformed, AbsurdCountsAreRefusedBeforeAllocating) {
  const dicwriter::Gen6Base m = testutil::gen6_model({0x41, 0x42, 0x43});
  const Bytes good = dicwriter::write_gen6(m);
  const size_t count_at = 32, raw_at = 36 + 2 * 3, proj_at = raw_at + 4;
  const size_t axes_at = 32 + dicwriter::encode_gen6_leadin(m).size() + 8;
  struct Patch {
    const char *name;
    size_t at;
    int32_t value;
  };
  const Patch patches[] = {
      {"class count 2^31-1", count_at, 0x7FFFFFFF},
      {"class count 32768", count_at, 32768},
      {"class count -1", count_at, -1},
      {"raw_dim huge", raw_at, 0x40000000},
      {"raw_dim negative", raw_at, -64},
      {"proj_dim negative", proj_at, -1},
      {"axis count huge", axes_at, 0x7FFFFFFF},
      {"axis count beyond raw_dim", axes_at, 65},
      {"axis count negative", axes_at, -1},
      {"axis count more than the file", axes_at, 40},
  };
  testutil::LeakCheck leaks;
  for (const Patch &p : patches) {
    Bytes bad = good;
    put_i32_at(bad, p.at, p.value);
    const long before = tw::mem_total_allocs();
    EXPECT_EQ(load_mem(bad), nullptr) << p.name;
    EXPECT_LE(tw::mem_total_allocs() - before, 2) << p.name;
  }

  // Lists and pools whose sizes the rest of the file cannot hold.
  dicwriter::Gen6Base lists = m;
  dicwriter::Expansion e;
  e.width = 1;
  e.neighbours = {0, 1, 2};
  lists.expansion = e;
  Bytes wide = dicwriter::write_gen6(lists);
  const size_t width_at = wide.size() - 3 * 2 - 4;
  for (int32_t w : {0x7FFFFFFF, 32768, 2}) {
    put_i32_at(wide, width_at, w);
    EXPECT_EQ(load_mem(wide), nullptr) << "width " << w;
  }
}

TEST(Gen6Malformed, AllocationFailures) {
  const std::string path =
      testutil::write_temp("sweep.dic", dicwriter::write_gen6(dictest::full_model()));
  for (bool mapping : {true, false}) {
    dictest::FileMapping map(mapping);
    for (bool persistent : {false, true}) {
      SCOPED_TRACE(std::string(persistent ? "persistent" : "once") +
                   (mapping ? ", templates mapped" : ", templates read"));
      const int failures = testutil::sweep_alloc_failures(
          [&] { return BasePtr(odic_base_new(path.c_str())) != nullptr; }, persistent);
      // The object, codes, projection, templates (unless mapped), records,
      // two coarse arrays, three group arrays, biases and three bigram
      // arrays.
      EXPECT_EQ(failures, mapping ? 13 : 14);
    }
  }
}

}  // namespace
