// The fast city-block and weighted projection distances, written once and
// compiled by the SIMD library for every target it supports, with a table of
// the targets that this processor can run.
//
// Both kernels return exactly the plain routine's value. All sums are kept
// in 32-bit lanes that wrap modulo 2^32, as the plain sums do, so the order
// in which lanes are added does not matter. Components past the last whole
// vector are finished one by one.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "rec/distance_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "rec/distance.h"
#include "rec/distance_math.h"

HWY_BEFORE_NAMESPACE();
namespace tw_distance {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

// The one-lane fallback target has nothing to gain over the plain code.
int32_t CityBlock(const int16_t *a, const int16_t *b, int32_t n) {
  return orec_cityblock_plain(a, b, n);
}
int32_t Weighted(const int16_t *a, const int16_t *b, const int16_t *axes, const int16_t *weights,
                 int32_t B, int32_t P, int32_t *work) {
  return orec_weighted_plain(a, b, axes, weights, B, P, work);
}

#else

using D16 = hn::ScalableTag<int16_t>;
using D32 = hn::Repartition<int32_t, D16>;
using DU32 = hn::RebindToUnsigned<D32>;
using V32 = hn::Vec<D32>;
using VU32 = hn::Vec<DU32>;

// The sum of all lanes modulo 2^32.
HWY_INLINE uint32_t reduce(VU32 v) { return hn::GetLane(hn::SumOfLanes(DU32(), v)); }

// The 32-bit total of a pair of accumulators filled by
// ReorderWidenMulAccumulate with 16 x 16-bit products. Each product fits in
// 32 bits and the lane sums wrap modulo 2^32, so the total is exact modulo
// 2^32. (Accumulators are plain locals rather than members of a struct, so
// the code also suits targets whose vectors have no fixed size.)
HWY_INLINE VU32 total(V32 sum0, V32 sum1) {
  return hn::BitCast(DU32(), hn::RearrangeToOddPlusEven(sum0, sum1));
}

int32_t CityBlock(const int16_t *a, const int16_t *b, int32_t n) {
  const D16 d16;
  const DU32 du32;
  const size_t N = hn::Lanes(d16);
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  const VU32 low_half = hn::Set(du32, 0xFFFFu);
  VU32 sum_low = hn::Zero(du32);
  VU32 sum_high = hn::Zero(du32);
  size_t i = 0;
  for (; i + N <= count; i += N) {
    const auto va = hn::LoadU(d16, a + i);
    const auto vb = hn::LoadU(d16, b + i);
    // max - min, taken modulo 2^16, is |a - b| as an unsigned 16-bit value
    // even where the difference does not fit in a signed 16-bit lane.
    const VU32 diff = hn::BitCast(du32, hn::Sub(hn::Max(va, vb), hn::Min(va, vb)));
    sum_low = hn::Add(sum_low, hn::And(diff, low_half));
    sum_high = hn::Add(sum_high, hn::ShiftRight<16>(diff));
  }
  uint32_t sum = reduce(hn::Add(sum_low, sum_high));
  for (; i < count; ++i) sum += orec_abs_diff(a[i], b[i]);
  return orec_cityblock_result(sum);
}

// The weighted projection distance. The differences d = a - b need 17 bits,
// so the sums over d are split into sums over a and b, each made of exact
// 16 x 16-bit products:
//   S = sum d^2        = sum a*a - 2 sum a*b + sum b*b   (mod 2^32)
//   v = sum axis * d   = sum axis*a - sum axis*b          (mod 2^32)
int32_t Weighted(const int16_t *a, const int16_t *b, const int16_t *axes, const int16_t *weights,
                 int32_t B, int32_t P, int32_t *work) {
  const D16 d16;
  const D32 d32;
  const hn::Rebind<int16_t, D32> dhalf;  // as many 16-bit lanes as d32 has
  const size_t p = P > 0 ? static_cast<size_t>(P) : 0;
  const size_t N32 = hn::Lanes(d32);
  const size_t N16 = hn::Lanes(d16);
  const size_t whole = p - p % N16;

  size_t i = 0;
  for (; i + N32 <= p; i += N32) {
    const V32 da = hn::PromoteTo(d32, hn::LoadU(dhalf, a + i));
    const V32 db = hn::PromoteTo(d32, hn::LoadU(dhalf, b + i));
    hn::StoreU(hn::Sub(da, db), d32, work + i);
  }
  for (; i < p; ++i) work[i] = int32_t{a[i]} - int32_t{b[i]};

  V32 aa0 = hn::Zero(d32), aa1 = hn::Zero(d32);
  V32 ab0 = hn::Zero(d32), ab1 = hn::Zero(d32);
  V32 bb0 = hn::Zero(d32), bb1 = hn::Zero(d32);
  for (i = 0; i < whole; i += N16) {
    const auto va = hn::LoadU(d16, a + i);
    const auto vb = hn::LoadU(d16, b + i);
    aa0 = hn::ReorderWidenMulAccumulate(d32, va, va, aa0, aa1);
    ab0 = hn::ReorderWidenMulAccumulate(d32, va, vb, ab0, ab1);
    bb0 = hn::ReorderWidenMulAccumulate(d32, vb, vb, bb0, bb1);
  }
  const VU32 ab = total(ab0, ab1);
  uint32_t S = reduce(hn::Add(hn::Sub(hn::Sub(total(aa0, aa1), ab), ab), total(bb0, bb1)));
  for (i = whole; i < p; ++i) S += orec_mul32(work[i], work[i]);

  uint32_t A = 0;
  const int32_t axis_count = B > 0 ? B : 0;
  for (int32_t k = 0; k < axis_count; ++k) {
    const int16_t *axis = axes + static_cast<size_t>(k) * p;
    V32 xa0 = hn::Zero(d32), xa1 = hn::Zero(d32);
    V32 xb0 = hn::Zero(d32), xb1 = hn::Zero(d32);
    for (i = 0; i < whole; i += N16) {
      const auto vx = hn::LoadU(d16, axis + i);
      xa0 = hn::ReorderWidenMulAccumulate(d32, vx, hn::LoadU(d16, a + i), xa0, xa1);
      xb0 = hn::ReorderWidenMulAccumulate(d32, vx, hn::LoadU(d16, b + i), xb0, xb1);
    }
    uint32_t v = reduce(hn::Sub(total(xa0, xa1), total(xb0, xb1)));
    for (i = whole; i < p; ++i) v += orec_mul32(axis[i], work[i]);
    A += orec_weighted_axis_term(v, weights[k]);
  }
  return orec_weighted_result(S, A);
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace tw_distance
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace tw_distance {
HWY_EXPORT(CityBlock);
HWY_EXPORT(Weighted);

namespace {

// Position of a target's entry in the tables that HWY_EXPORT builds: one
// entry for a build with a single target; otherwise an initialization entry,
// one per dynamic target, and last the portable fallback.
size_t table_index(int64_t target) noexcept {
#if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
  (void)target;
  return 0;
#else
  const int64_t shifted = HWY_CHOSEN_TARGET_SHIFT(target);
  if (shifted == 0) return HWY_MAX_DYNAMIC_TARGETS + 1;
  return hwy::Num0BitsBelowLS1Bit_Nonzero64(static_cast<uint64_t>(shifted));
#endif
}

// Fallback targets without real vectors; never chosen by the processor
// check.
constexpr int64_t emulated_targets = HWY_EMU128 | HWY_SCALAR;

struct target_entry {
  int64_t target;
  orec_cityblock_fn cityblock;
  orec_weighted_fn weighted;
};

struct target_table {
  target_entry entries[64];
  int count = 0;
};

// The targets compiled in and supported here, best (lowest bit) first, the
// emulated ones last. Found once; thread-safe static initialization.
const target_table &targets() noexcept {
  static const target_table table = [] {
    target_table t{};
    const int64_t usable = hwy::SupportedTargets() & HWY_TARGETS;
    for (int pass = 0; pass < 2; ++pass) {
      int64_t bits = pass == 0 ? (usable & ~emulated_targets) : (usable & emulated_targets);
      for (; bits != 0; bits &= bits - 1) {
        const int64_t target = bits & -bits;
        const size_t index = table_index(target);
        const orec_cityblock_fn cb = HWY_DISPATCH_TABLE(CityBlock)[index];
        const orec_weighted_fn wp = HWY_DISPATCH_TABLE(Weighted)[index];
        if (cb == nullptr || wp == nullptr) continue;
        t.entries[t.count++] = {target, cb, wp};
      }
    }
    return t;
  }();
  return table;
}

const target_entry *entry(int index) noexcept {
  const target_table &t = targets();
  return (index >= 0 && index < t.count) ? &t.entries[index] : nullptr;
}

}  // namespace
}  // namespace tw_distance

using tw_distance::entry;

int orec_simd_target_count() noexcept { return tw_distance::targets().count; }

const char *orec_simd_target_name(int index) noexcept {
  const auto *e = entry(index);
  return e != nullptr ? hwy::TargetName(e->target) : "plain";
}

int32_t orec_cityblock_target(int index, const int16_t *a, const int16_t *b, int32_t n) noexcept {
  const auto *e = entry(index);
  return e != nullptr ? e->cityblock(a, b, n) : orec_cityblock_plain(a, b, n);
}

int32_t orec_weighted_target(int index, const int16_t *a, const int16_t *b, const int16_t *axes,
                             const int16_t *weights, int32_t B, int32_t P, int32_t *work) noexcept {
  const auto *e = entry(index);
  return e != nullptr ? e->weighted(a, b, axes, weights, B, P, work)
                      : orec_weighted_plain(a, b, axes, weights, B, P, work);
}

bool orec_simd_best(orec_cityblock_fn *cityblock, orec_weighted_fn *weighted) noexcept {
  const auto *e = entry(0);
  if (e == nullptr || (e->target & tw_distance::emulated_targets) != 0) return false;
  *cityblock = e->cityblock;
  *weighted = e->weighted;
  return true;
}

#endif  // HWY_ONCE
