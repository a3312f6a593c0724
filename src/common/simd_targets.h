// Where a SIMD target's entry sits in the dispatch tables that HWY_EXPORT
// builds, which targets this processor runs, and the table of a routine
// family's kernels by target, which follows the forced choice of
// simd_choice.h. Shared by the dispatching kernels; include after
// <hwy/highway.h>, inside the HWY_ONCE part of a file.
#ifndef TARNWICK_COMMON_SIMD_TARGETS_H
#define TARNWICK_COMMON_SIMD_TARGETS_H

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "common/simd_choice.h"

namespace tw {

// Position of a target's entry in the tables that HWY_EXPORT builds, as the
// library's own dispatch finds it: a private choice restricted to the one
// target (the process-wide choice is left alone). A build with a single
// target has a single entry.
inline size_t simd_table_index(int64_t target) noexcept {
#if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
  (void)target;
  return 0;
#else
  hwy::ChosenTarget chosen;
  chosen.Update(target);
  return chosen.GetIndex();
#endif
}

// The SIMD library's targets that this processor and its operating system
// support, one bit each, the fallbacks included. Found once from the
// processor's identification (simd_targets.cpp).
int64_t simd_processor_targets() noexcept;

// The compiled-in targets this processor supports, one bit each; the lowest
// bit is the best.
inline int64_t simd_usable_targets() noexcept { return simd_processor_targets() & HWY_TARGETS; }

// The kernels of every usable target, best first: make(index, kernels)
// fills a target's kernels from its entry `index` of the dispatch tables.
// Every family lists the same targets in the same order, so one index names
// the same target in all of them.
template <class Kernels>
struct SimdTargetTable {
  int64_t targets[64];
  Kernels kernels[64];
  int count = 0;

  const char *name(int index, const char *otherwise) const noexcept {
    return index >= 0 && index < count ? hwy::TargetName(targets[index]) : otherwise;
  }

  // The kernels of target `index`, or `plain` for an index out of range.
  const Kernels &at(int index, const Kernels &plain) const noexcept {
    return index >= 0 && index < count ? kernels[index] : plain;
  }

  // The kernels that the process-wide choice selects.
  const Kernels &chosen(const Kernels &plain) const noexcept {
    const int choice = simd_forced();
    return at(choice == simd_best ? 0 : choice, plain);
  }
};

template <class Kernels, class Make>
SimdTargetTable<Kernels> simd_target_table(Make make) noexcept {
  SimdTargetTable<Kernels> t{};
  for (int64_t bits = simd_usable_targets(); bits != 0; bits &= bits - 1) {
    const int64_t target = bits & -bits;
    make(simd_table_index(target), t.kernels[t.count]);
    t.targets[t.count++] = target;
  }
  return t;
}

}  // namespace tw

#endif  // TARNWICK_COMMON_SIMD_TARGETS_H
