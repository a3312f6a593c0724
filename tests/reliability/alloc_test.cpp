// The allocation point: every block comes back zero-filled whatever its size
// (small blocks, the 1 to 2 MiB blocks that take a whole huge page, larger
// ones), also when it reuses memory a freed block had written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

}  // namespace
