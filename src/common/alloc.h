// The one allocation point of the library. Every heap block the engine owns
// comes from here, so that tests can make the Nth allocation fail and count
// the blocks still alive.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw {

// Returns a block of `bytes` bytes, zero-filled, or nullptr when memory is
// exhausted, `bytes` is 0, or the test hook says this allocation fails.
void *mem_alloc(size_t bytes) noexcept;

// Same for `count` elements of `size` bytes; nullptr when the product
// overflows.
void *mem_alloc_array(size_t count, size_t size) noexcept;

// The same without the zero fill, for a block that its caller overwrites
// whole before reading it: same counting, same test hook.
void *mem_alloc_for_overwrite(size_t bytes) noexcept;
void *mem_alloc_array_for_overwrite(size_t count, size_t size) noexcept;

// Releases a block from mem_alloc; nullptr is ignored.
void mem_free(void *block) noexcept;

// Test hooks. mem_fail_after(n, persistent): the n-th allocation from now
// (n >= 1) fails, and with `persistent` every one after it too; n = 0 turns
// failures off. Counters are process-wide and thread-safe.
void mem_fail_after(long n, bool persistent) noexcept;
long mem_live_blocks() noexcept;     // blocks allocated and not yet freed
long mem_total_allocs() noexcept;    // successful allocations since start
long mem_injected_failures() noexcept; // allocations the hook refused

}  // namespace tw
