// Heap selection of the k best of N entries. The array is a heap whose root
// is its last element: node m (from 1) is element N - m, its children are
// nodes 2m and 2m + 1. A child replaces its parent only when strictly better
// and of two equal children node 2m is taken, which fixes the order of ties.
// Afterwards elements 0..k-1 hold the k best, best first.
#pragma once

#include <cstdint>
#include <utility>

namespace tw {

namespace heap_detail {

// The heap over elements t..n-1 of `entries` (t = n - size).
template <class T, class Better>
struct Heap {
  T *entries;
  int32_t n;
  Better &better;

  T &at(int32_t m) const noexcept { return entries[n - m]; }

  // Places v at node m of a heap of h nodes whose subtrees below m are heaps.
  void sift(T v, int32_t m, int32_t h) const noexcept {
    while (2 * m <= h) {
      int32_t c = 2 * m;
      if (c + 1 <= h && better(at(c + 1), at(c))) c = c + 1;
      if (!better(at(c), v)) break;
      at(m) = at(c);
      m = c;
    }
    at(m) = v;
  }

  // Moves the k best, in order, to elements 0..k-1 of a heap of all n.
  void take(int32_t k) const noexcept {
    for (int32_t t = 0; t < k; ++t) {
      T aside = entries[t];
      entries[t] = entries[n - 1];
      sift(aside, 1, n - t - 1);
    }
  }
};

}  // namespace heap_detail

// `better(a, b)` is a strict order: true when entry a is better than entry b.
// Entries are moved as whole values (`swap_like` types: trivially copyable).
template <class T, class Better>
void heap_select(T *entries, int32_t n, int32_t k, Better better) noexcept {
  if (n <= 0 || k <= 0) return;
  if (k > n) k = n;
  const heap_detail::Heap<T, Better> heap{entries, n, better};
  for (int32_t m = n / 2; m >= 1; --m) heap.sift(heap.at(m), m, n);
  heap.take(k);
}

// The same selection by an unsigned key (smaller is better), with the same
// result, faster when few keys are at most `bound` and at least k are.
// `within` lists, increasing, the positions of all `count` entries whose key
// is at most `bound` (the list is overwritten).
//
// Keys above the bound are then taken as equal to one another: the result
// stays the same, since a node holding such a key heads a subtree of such
// keys only, so a move among them never moves a key within the bound, and
// the k taken are all within it. Then only the nodes on the paths from the
// keys within the bound to the root need to be sifted to build the heap: a
// subtree of keys above the bound is a heap already.
constexpr int32_t heap_select_max_within = 512;

template <class T, class Key>
void heap_select_within(T *entries, int32_t n, int32_t k, Key key, uint32_t bound, int32_t *within,
                        int32_t count) noexcept {
  if (n <= 0 || k <= 0) return;
  if (k > n) k = n;
  if (count < k || count > heap_select_max_within)
    return heap_select(entries, n, k, [&](const T &a, const T &b) { return key(a) < key(b); });
  const uint64_t cap = uint64_t{bound} + 1;
  auto clamped = [&](const T &e) {
    const uint64_t v = key(e);
    return v < cap ? v : cap;
  };
  auto better = [&](const T &a, const T &b) { return clamped(a) < clamped(b); };
  const heap_detail::Heap<T, decltype(better)> heap{entries, n, better};
  int32_t *nodes = within;
  for (int32_t j = 0; j < count; ++j) nodes[j] = n - within[j];  // decreasing
  // Level by level from the deepest: the nodes at the deepest level still in
  // the list (a prefix, since the list decreases) are sifted and replaced by
  // their parents, which keeps the list decreasing. Every node is sifted
  // after all of its children and an inner node in no path is left alone.
  while (count > 0) {
    int32_t level_start = 1;
    while (level_start <= nodes[0] / 2) level_start *= 2;
    int32_t deepest = 0;
    while (deepest < count && nodes[deepest] >= level_start) ++deepest;
    int32_t kept = 0;
    for (int32_t j = 0; j < deepest; ++j) {
      const int32_t m = nodes[j];
      if (m <= n / 2) heap.sift(heap.at(m), m, n);
      if (m > 1 && (kept == 0 || nodes[kept - 1] != m / 2)) nodes[kept++] = m / 2;
    }
    // The parents (written over the front of the list, behind the reading)
    // and the rest of the list are both decreasing: merge them.
    int32_t merged[heap_select_max_within];
    int32_t a = 0, b = deepest, out = 0;
    while (a < kept || b < count) {
      int32_t next;
      if (b >= count || (a < kept && nodes[a] >= nodes[b]))
        next = nodes[a++];
      else
        next = nodes[b++];
      if (out == 0 || merged[out - 1] != next) merged[out++] = next;
    }
    for (int32_t j = 0; j < out; ++j) nodes[j] = merged[j];
    count = out;
  }
  heap.take(k);
}

// heap_select_within with the positions found here.
template <class T, class Key>
void heap_select_bounded(T *entries, int32_t n, int32_t k, Key key, uint32_t bound) noexcept {
  int32_t within[heap_select_max_within];
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (uint32_t{key(entries[i])} > bound) continue;
    if (count == heap_select_max_within) return heap_select_within(entries, n, k, key, bound, within, count + 1);
    within[count++] = i;
  }
  heap_select_within(entries, n, k, key, bound, within, count);
}

}  // namespace tw
