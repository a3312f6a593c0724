// The allocation point: every block comes back zero-filled whatever its size
// (small blocks, the 1 to 2 MiB blocks that take a whole huge page, larger
// ones), also when it reuses memory a freed block had written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/alloc.h"

namespace {

bool all_zero(const void *block, size_t bytes) {
  const uint8_t *p = static_cast<const uint8_t *>(block);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(Alloc, BlocksAreZeroFilledAfterReuse) {
  constexpr size_t MiB = size_t{1} << 20;
  for (size_t bytes : {size_t{24}, MiB - 1, MiB, MiB + MiB / 4, 2 * MiB - 1, 2 * MiB,
                       5 * MiB + 3}) {
    SCOPED_TRACE(bytes);
    for (int round = 0; round < 2; ++round) {
      void *block = tw::mem_alloc(bytes);
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(all_zero(block, bytes));
      std::memset(block, 0xA5, bytes);  // the next round may get this memory back
      tw::mem_free(block);
    }
  }
}

// The blocks without the zero fill are counted, freed and refused by the
// failure hook exactly as the others, in one sequence with them, so the
// sweeps that fail the N-th allocation reach them too.
TEST(Alloc, BlocksForOverwriteShareTheCountsAndTheHook) {
  constexpr size_t MiB = size_t{1} << 20;
  const long live = tw::mem_live_blocks();
  std::vector<void *> blocks;
  tw::mem_fail_after(3, false);
  for (int k = 0; k < 4; ++k) {
    void *block = k % 2 == 0 ? tw::mem_alloc_for_overwrite(MiB + 5) : tw::mem_alloc(16);
    EXPECT_EQ(block == nullptr, k == 2) << k;
    if (block != nullptr) blocks.push_back(block);
  }
  tw::mem_fail_after(0, false);
  EXPECT_EQ(tw::mem_live_blocks(), live + 3);
  std::memset(blocks[0], 0x5A, MiB + 5);  // the whole block is there to write
  for (void *block : blocks) tw::mem_free(block);
  EXPECT_EQ(tw::mem_live_blocks(), live);
  EXPECT_EQ(tw::mem_alloc_for_overwrite(0), nullptr);
  EXPECT_EQ(tw::mem_alloc_array_for_overwrite(SIZE_MAX / 2 + 1, 2), nullptr);
  EXPECT_EQ(tw::mem_live_blocks(), live);
}

}  // namespace
