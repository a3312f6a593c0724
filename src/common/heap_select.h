// Heap selection of the k best of N entries. The array is a heap whose root
// is its last element: node m (from 1) is element N - m, its children are
// nodes 2m and 2m + 1. A child replaces its parent only when strictly better
// and of two equal children node 2m is taken, which fixes the order of ties.
// Afterwards elements 0..k-1 hold the k best, best first.
#pragma once

#include <cstdint>
#include <utility>

namespace tw {

// `better(a, b)` is a strict order: true when entry a is better than entry b.
// Entries are moved as whole values (`swap_like` types: trivially copyable).
template <class T, class Better>
void heap_select(T *entries, int32_t n, int32_t k, Better better) noexcept {
  if (n <= 0 || k <= 0) return;
  if (k > n) k = n;
  // Node m of a heap that occupies elements t..n-1 is element n - m.
  auto at = [&](int32_t m) -> T & { return entries[n - m]; };
  auto sift = [&](T v, int32_t m, int32_t h) {
    while (2 * m <= h) {
      int32_t c = 2 * m;
      if (c + 1 <= h && better(at(c + 1), at(c))) c = c + 1;
      if (!better(at(c), v)) break;
      at(m) = at(c);
      m = c;
    }
    at(m) = v;
  };
  for (int32_t m = n / 2; m >= 1; --m) sift(at(m), m, n);
  for (int32_t t = 0; t < k; ++t) {
    T aside = entries[t];
    entries[t] = entries[n - 1];
    sift(aside, 1, n - t - 1);
  }
}

}  // namespace tw
