#include "common/alloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

constexpr size_t huge_page = size_t{2} << 20;

// Asks for huge pages over the whole 2 MiB pages inside a block that is
// still untouched. Only a hint; the contents are unaffected.
void advise_huge_pages(void *block, size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + huge_page - 1) & ~(huge_page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(huge_page - 1);
  if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

// A new block, zero-filled when `zeroed`. Large blocks are dictionary arrays filled by one read: a
// fresh process would otherwise take a page fault (and later an unmap) for
// every 4 KiB of them, so they get huge pages where the system grants them.
// A block of 1 to 2 MiB takes one whole huge page (the template block of
// data/ascii.dic is about 1.2 MiB); from 2 MiB on, the pages inside the block.
// Without `zeroed`, the same block left as the allocator gives it.
void *new_block(size_t bytes, bool zeroed) noexcept {
  if (bytes < (size_t{1} << 20) || bytes >= huge_page) {
    void *block = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    if (block != nullptr && bytes >= huge_page) advise_huge_pages(block, bytes);
    return block;
  }
  void *block = std::aligned_alloc(huge_page, huge_page);
  if (block == nullptr) return nullptr;
  advise_huge_pages(block, huge_page);
  if (zeroed) std::memset(block, 0, bytes);
  return block;
}

void *counted_block(size_t bytes, bool zeroed) noexcept {
  if (bytes == 0 || injected_failure()) return nullptr;
  void *block = new_block(bytes, zeroed);
  if (block != nullptr) {
    live_blocks.fetch_add(1, std::memory_order_relaxed);
    total_allocs.fetch_add(1, std::memory_order_relaxed);
  }
  return block;
}

void *counted_array(size_t count, size_t size, bool zeroed) noexcept {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return counted_block(count * size, zeroed);
}

}  // namespace

void *mem_alloc(size_t bytes) noexcept { return counted_block(bytes, true); }
void *mem_alloc_for_overwrite(size_t bytes) noexcept { return counted_block(bytes, false); }

void *mem_alloc_array(size_t count, size_t size) noexcept { return counted_array(count, size, true); }
void *mem_alloc_array_for_overwrite(size_t count, size_t size) noexcept {
  return counted_array(count, size, false);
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
