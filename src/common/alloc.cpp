#include "common/alloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tw {
namespace {

std::atomic<long> live_blocks{0};
std::atomic<long> total_allocs{0};
std::atomic<long> injected{0};
// Countdown to the failing allocation; 0 means no failure is armed.
std::atomic<long> fail_countdown{0};
std::atomic<bool> fail_persistent{false};
std::atomic<bool> failing_now{false};

bool injected_failure() noexcept {
  if (failing_now.load(std::memory_order_relaxed)) {
    injected.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  long left = fail_countdown.load(std::memory_order_relaxed);
  while (left > 0) {
    if (fail_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left == 1) {
        if (fail_persistent.load(std::memory_order_relaxed)) failing_now.store(true);
        injected.fetch_add(1, std::memory_order_relaxed);
        return true;
      }
      return false;
    }
  }
  return false;
}

// Asks for huge pages over the whole 2 MiB pages inside a large block, which
// is still untouched: a dictionary's template block is filled by one read,
// and a fresh process would otherwise take a page fault (and later an unmap)
// for every 4 KiB of it. Only a hint; the contents are unaffected.
void advise_huge_pages(void *block, size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t huge = uintptr_t{2} << 20;
  if (bytes < 2 * huge) return;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(huge - 1);
  if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace

void *mem_alloc(size_t bytes) noexcept {
  if (bytes == 0 || injected_failure()) return nullptr;
  void *block = std::calloc(1, bytes);
  if (block != nullptr) {
    advise_huge_pages(block, bytes);
    live_blocks.fetch_add(1, std::memory_order_relaxed);
    total_allocs.fetch_add(1, std::memory_order_relaxed);
  }
  return block;
}

void *mem_alloc_array(size_t count, size_t size) noexcept {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return mem_alloc(count * size);
}

void mem_free(void *block) noexcept {
  if (block == nullptr) return;
  live_blocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

void mem_fail_after(long n, bool persistent) noexcept {
  failing_now.store(false);
  fail_persistent.store(persistent);
  fail_countdown.store(n > 0 ? n : 0);
}

long mem_live_blocks() noexcept { return live_blocks.load(); }
long mem_total_allocs() noexcept { return total_allocs.load(); }
long mem_injected_failures() noexcept { return injected.load(); }

}  // namespace tw
