// The fast city-block and weighted projection distances, written once and
// compiled by the SIMD library for every target it supports, with a table of
// the targets that this processor can run.
//
// Both kernels return exactly the plain routine's value. The city-block
// distance keeps its sums in saturating 16-bit lanes (see there why that is
// exact); the other sums are kept in 32-bit lanes that wrap modulo 2^32, as
// the plain sums do, so the order in which lanes are added does not matter.
// Components past the last whole wide vector go through 128-bit vectors, and
// those past the last of these are finished one by one.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "rec/distance_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/simd_targets.h"
#include "rec/distance.h"
#include "rec/distance_math.h"
#include "rec/distance_routines.h"

// Shared by every target's code (the file is compiled once per target).
#ifndef TW_DISTANCE_SIMD_TABLES
#define TW_DISTANCE_SIMD_TABLES
namespace tw_distance {

// For each mask of up to eight lanes, the positions of its set lanes in
// order, then zeros: the lane order that compresses a vector by the mask.
struct compress_table_t {
  alignas(32) int32_t lanes[256][8];
};
constexpr compress_table_t make_compress_table() {
  compress_table_t t{};
  for (int mask = 0; mask < 256; ++mask) {
    int k = 0;
    for (int lane = 0; lane < 8; ++lane)
      if (mask & (1 << lane)) t.lanes[mask][k++] = lane;
  }
  return t;
}
inline constexpr compress_table_t compress_table = make_compress_table();

}  // namespace tw_distance
#endif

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
void Coarse(const int16_t *features, const int16_t *const *refs, orec_candidate *entries,
            int32_t count, int32_t P) {
  orec_coarse_plain(features, refs, entries, count, P);
}
void Project(int16_t *out, int32_t P, const int16_t *matrix, const int16_t *in, int32_t R) {
  orec_project_plain(out, P, matrix, in, R);
}
int32_t Admit(uint32_t signature, const uint32_t *masks, uint8_t *state, int32_t first,
              int32_t n, orec_candidate *out) {
  return orec_admit_plain(signature, masks, state, first, n, out);
}
int32_t RelaxedAdmit(uint32_t signature, const uint32_t *masks, uint8_t *state, int32_t n,
                     orec_candidate *out, int32_t room) {
  return orec_relaxed_admit_plain(signature, masks, state, n, out, room);
}
int32_t CutOff(orec_candidate *entries, int32_t count, int32_t threshold) {
  return orec_cut_off_plain(entries, count, threshold);
}
int32_t FirstMinimum(const orec_candidate *entries, int32_t count) {
  return orec_first_minimum_plain(entries, count);
}
int32_t FirstBelow(const orec_candidate *entries, int32_t count, int32_t threshold) {
  return orec_first_below_plain(entries, count, threshold);
}
bool RankDistinct(const orec_candidate *entries, int32_t count, int32_t k, int32_t *order,
                  uint8_t *selected) {
  return orec_rank_distinct_plain(entries, count, k, order, selected);
}

#else

// Vectors of 16-bit components: the widest the target has, and 128-bit ones
// for what remains after the last wide vector.
using DWide = hn::ScalableTag<int16_t>;
using DNarrow = hn::CappedTag<int16_t, 8>;

// The 32-bit tag with the same vector size as a 16-bit tag D.
template <class D>
using D32Of = hn::Repartition<int32_t, D>;
template <class D>
using DU32Of = hn::Repartition<uint32_t, D>;

// The 32-bit total of a pair of accumulators filled by
// ReorderWidenMulAccumulate with 16 x 16-bit products. Each product fits in
// 32 bits and the lane sums wrap modulo 2^32, so the total is exact modulo
// 2^32. (Accumulators are plain locals rather than members of a struct, so
// the code also suits targets whose vectors have no fixed size.)
template <class D32>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<D32>> total(D32 /*d32*/, hn::Vec<D32> sum0,
                                                   hn::Vec<D32> sum1) {
  return hn::BitCast(hn::RebindToUnsigned<D32>(), hn::RearrangeToOddPlusEven(sum0, sum1));
}

// The sum of all lanes modulo 2^32.
template <class DU>
HWY_INLINE uint32_t reduce(DU du, hn::Vec<DU> v) {
  return hn::GetLane(hn::SumOfLanes(du, v));
}

// Vectors of four 32-bit lanes that hold one value per axis of a group of
// four axes.
using DU4 = hn::CappedTag<uint32_t, 4>;
using VU4 = hn::Vec<DU4>;

// Adds the 128-bit blocks of v together: lane j of the result is the sum of
// the lanes j, j + 4, j + 8, ... of v.
template <class DU>
HWY_INLINE VU4 fold4(DU du, hn::Vec<DU> v) {
#if HWY_HAVE_SCALABLE
  HWY_ALIGN uint32_t lanes[HWY_MAX_BYTES / sizeof(uint32_t)];
  hn::Store(v, du, lanes);
  HWY_ALIGN uint32_t sums[4] = {0, 0, 0, 0};
  for (size_t j = 0; j < hn::Lanes(du); ++j) sums[j % 4] += lanes[j];
  return hn::Load(DU4(), sums);
#else
  if constexpr (hn::MaxLanes(DU()) > 4) {
    const hn::Half<DU> dh;
    return fold4(dh, hn::Add(hn::LowerHalf(dh, v), hn::UpperHalf(dh, v)));
  } else {
    (void)du;
    return v;
  }
#endif
}

// The lane sums of four vectors as the four lanes of one vector, with one
// shuffle tree instead of four separate reductions: after the two levels of
// interleaving, lane j holds part of the sum of vector j % 4.
template <class DU>
HWY_INLINE VU4 reduce4(DU du, hn::Vec<DU> x0, hn::Vec<DU> x1, hn::Vec<DU> x2, hn::Vec<DU> x3) {
  const hn::Repartition<uint64_t, DU> du64;
  const auto x01 = hn::Add(hn::InterleaveLower(du, x0, x1), hn::InterleaveUpper(du, x0, x1));
  const auto x23 = hn::Add(hn::InterleaveLower(du, x2, x3), hn::InterleaveUpper(du, x2, x3));
  const auto w01 = hn::BitCast(du64, x01);
  const auto w23 = hn::BitCast(du64, x23);
  // The interleaving moves pairs of 32-bit lanes; the sum stays in 32 bits.
  return fold4(du, hn::Add(hn::BitCast(du, hn::InterleaveLower(du64, w01, w23)),
                           hn::BitCast(du, hn::InterleaveUpper(du64, w01, w23))));
}

// orec_weighted_axis_term for four axes at once: ((q * q) >> 10) * w with
// q = v / 1024 truncated toward zero, all in 32-bit lanes.
HWY_INLINE VU4 axis_terms4(VU4 v, hn::Vec<hn::Rebind<int32_t, DU4>> w) {
  const DU4 du4;
  const hn::Rebind<int32_t, DU4> di4;
  // Truncating division by 1024: add 1023 to negative values, then shift
  // arithmetically. The addition cannot overflow for a negative value.
  const auto vi = hn::BitCast(di4, v);
  const auto round = hn::BitCast(du4, hn::And(hn::ShiftRight<31>(vi), hn::Set(di4, 1023)));
  const auto q = hn::ShiftRight<10>(hn::BitCast(di4, hn::Add(v, round)));
  const auto qq = hn::Mul(hn::BitCast(du4, q), hn::BitCast(du4, q));
  const auto shifted = hn::ShiftRight<10>(hn::BitCast(di4, qq));
  return hn::Mul(hn::BitCast(du4, shifted), hn::BitCast(du4, w));
}

// Whether every difference a[i] - b[i] over [begin, end) fits in 16 bits.
template <class D>
HWY_INLINE bool differences_fit(D d, const int16_t *a, const int16_t *b, size_t begin, size_t end) {
  auto wrapped = hn::Zero(d);
  for (size_t i = begin; i < end; i += hn::Lanes(d)) {
    const auto va = hn::LoadU(d, a + i);
    const auto vb = hn::LoadU(d, b + i);
    wrapped = hn::Or(wrapped, hn::Xor(hn::SaturatedSub(va, vb), hn::Sub(va, vb)));
  }
  return hn::AllTrue(d, hn::Eq(wrapped, hn::Zero(d)));
}

// Sum of |a[i] - b[i]| over [begin, end), whole vectors of D.
template <class D>
HWY_INLINE uint32_t cityblock_sum(D d, const int16_t *a, const int16_t *b, size_t begin,
                                  size_t end) {
  const D32Of<D> d32;
  const auto ones = hn::Set(d, int16_t{1});
  const auto top_bit = hn::Set(d, int16_t{-32768});
  // max - min, taken modulo 2^16, is |a - b| as an unsigned 16-bit value.
  // Flipping its top bit makes it |a - b| - 32768, a signed 16-bit value that
  // the pairwise multiply-add by 1 widens to exact 32-bit sums; the 32768 of
  // every component is added back at the end.
  auto sum0 = hn::Zero(d32), sum1 = hn::Zero(d32);
  for (size_t i = begin; i < end; i += hn::Lanes(d)) {
    const auto va = hn::LoadU(d, a + i);
    const auto vb = hn::LoadU(d, b + i);
    const auto biased = hn::Xor(hn::Sub(hn::Max(va, vb), hn::Min(va, vb)), top_bit);
    sum0 = hn::ReorderWidenMulAccumulate(d32, biased, ones, sum0, sum1);
  }
  return reduce(DU32Of<D>(), total(d32, sum0, sum1)) +
         static_cast<uint32_t>(end - begin) * 32768u;
}

// The end of the components that whole vectors of D cover from `begin`.
template <class D>
HWY_INLINE size_t whole_end(D d, size_t begin, size_t count) {
  return begin + (count - begin) / hn::Lanes(d) * hn::Lanes(d);
}

// ---- City-block distance in saturating 16-bit lanes --------------------------
//
// Why this is exact: for n <= 65536 the plain 32-bit sum of the terms
// |a[i] - b[i]| <= 65535 cannot wrap, so the plain result is
// min(true total, 32767). Here every term is formed as max - min in an
// unsigned 16-bit lane (exact, 0..65535) and terms are added with unsigned
// saturating adds. For terms that are never negative, a saturating sum in
// any order is min(true sum, 65535): once it reaches 65535 it stays there,
// and the true sum is at least any partial sum. The lanes are folded
// together with the same saturating adds, so the final lane is
// min(true total of the vector part, 65535); the few components left over
// are added to it in 32 bits, and clamping that to 32767 gives exactly
// min(true total, 32767). Longer vectors, where the plain sum may wrap, take
// the 32-bit path above, which wraps as the plain sum does.
constexpr size_t kSaturatingMaxCount = 65536;

using DU16Wide = hn::RebindToUnsigned<DWide>;
using DU16Narrow = hn::RebindToUnsigned<DNarrow>;

// |a[i] - b[i]| of the components at `i`, one per unsigned 16-bit lane.
template <class D>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<D>> abs_diff16(D d, const int16_t *a, const int16_t *b,
                                                       size_t i) {
  const auto va = hn::LoadU(d, a + i);
  const auto vb = hn::LoadU(d, b + i);
  return hn::BitCast(hn::RebindToUnsigned<D>(), hn::Sub(hn::Max(va, vb), hn::Min(va, vb)));
}

// The saturating sums of the lanes j, j + 8, j + 16, ... of v, in the eight
// lanes of a 128-bit vector.
template <class DU>
HWY_INLINE hn::Vec<DU16Narrow> fold_to_narrow(DU du, hn::Vec<DU> v) {
#if HWY_HAVE_SCALABLE
  HWY_ALIGN uint16_t lanes[HWY_MAX_BYTES / sizeof(uint16_t)];
  hn::Store(v, du, lanes);
  HWY_ALIGN uint16_t sums[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (size_t j = 0; j < hn::Lanes(du); ++j) {
    const uint32_t s = uint32_t{sums[j % 8]} + lanes[j];
    sums[j % 8] = static_cast<uint16_t>(s > 65535u ? 65535u : s);
  }
  return hn::Load(DU16Narrow(), sums);
#else
  if constexpr (hn::MaxLanes(DU()) > 16) {
    const hn::Half<DU> dh;
    const hn::Half<decltype(dh)> dq;
    const auto h = hn::SaturatedAdd(hn::LowerHalf(dh, v), hn::UpperHalf(dh, v));
    return hn::SaturatedAdd(hn::LowerHalf(dq, h), hn::UpperHalf(dq, h));
  } else if constexpr (hn::MaxLanes(DU()) > 8) {
    const hn::Half<DU> dh;
    return hn::SaturatedAdd(hn::LowerHalf(dh, v), hn::UpperHalf(dh, v));
  } else {
    (void)du;
    return v;
  }
#endif
}

// The saturating sum of the eight lanes of v.
HWY_INLINE uint32_t saturating_total(hn::Vec<DU16Narrow> v) {
  const DU16Narrow du;
  v = hn::SaturatedAdd(v, hn::ShiftRightBytes<8>(du, v));
  v = hn::SaturatedAdd(v, hn::ShiftRightBytes<4>(du, v));
  v = hn::SaturatedAdd(v, hn::ShiftRightBytes<2>(du, v));
  return hn::GetLane(v);
}

// The city-block distance of kCount components, a whole number of 128-bit
// vectors, as straight-line code without a branch (the general loops below,
// unrolled for one length).
template <size_t kCount>
HWY_INLINE int32_t cityblock_fixed(const int16_t *a, const int16_t *b) {
  static_assert(kCount % 8 == 0, "whole 128-bit vectors");
  const DWide wide;
  const DNarrow narrow;
  constexpr size_t N = hn::MaxLanes(DWide());
  constexpr size_t kWide = kCount / N;
  auto sum0 = hn::Zero(DU16Wide()), sum1 = hn::Zero(DU16Wide());
  size_t i = 0;
  for (size_t k = 0; k + 1 < kWide; k += 2, i += 2 * N) {
    sum0 = hn::SaturatedAdd(sum0, abs_diff16(wide, a, b, i));
    sum1 = hn::SaturatedAdd(sum1, abs_diff16(wide, a, b, i + N));
  }
  if constexpr (kWide % 2 == 1) {
    sum0 = hn::SaturatedAdd(sum0, abs_diff16(wide, a, b, i));
    i += N;
  }
  auto rest = fold_to_narrow(DU16Wide(), hn::SaturatedAdd(sum0, sum1));
  for (; i < kCount; i += 8) rest = hn::SaturatedAdd(rest, abs_diff16(narrow, a, b, i));
  return orec_cityblock_result(saturating_total(rest));
}

int32_t CityBlock(const int16_t *a, const int16_t *b, int32_t n) {
#if !HWY_HAVE_SCALABLE
  // The lengths of the projected vectors that dictionaries use, each with
  // its own unrolled copy.
  if (n == 64) return cityblock_fixed<64>(a, b);
  if (n == 48) return cityblock_fixed<48>(a, b);
  if (n == 24) return cityblock_fixed<24>(a, b);
#endif
  const DWide wide;
  const DNarrow narrow;
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  if (count > kSaturatingMaxCount) {
    const size_t end_wide = whole_end(wide, 0, count);
    const size_t end_narrow = whole_end(narrow, end_wide, count);
    uint32_t sum = cityblock_sum(wide, a, b, 0, end_wide);
    if (end_narrow > end_wide) sum += cityblock_sum(narrow, a, b, end_wide, end_narrow);
    for (size_t i = end_narrow; i < count; ++i) sum += orec_abs_diff(a[i], b[i]);
    return orec_cityblock_result(sum);
  }
  // Four wide vectors per pass in two independent sums, the remaining whole
  // wide vectors, then 128-bit vectors, then single components.
  const size_t N = hn::Lanes(wide);
  auto sum0 = hn::Zero(DU16Wide()), sum1 = hn::Zero(DU16Wide());
  size_t i = 0;
  for (; i + 4 * N <= count; i += 4 * N) {
    sum0 = hn::SaturatedAdd(sum0, hn::SaturatedAdd(abs_diff16(wide, a, b, i),
                                                   abs_diff16(wide, a, b, i + N)));
    sum1 = hn::SaturatedAdd(sum1, hn::SaturatedAdd(abs_diff16(wide, a, b, i + 2 * N),
                                                   abs_diff16(wide, a, b, i + 3 * N)));
  }
  for (; i + N <= count; i += N) sum0 = hn::SaturatedAdd(sum0, abs_diff16(wide, a, b, i));
  auto rest = fold_to_narrow(DU16Wide(), hn::SaturatedAdd(sum0, sum1));
  for (; i + hn::Lanes(narrow) <= count; i += hn::Lanes(narrow))
    rest = hn::SaturatedAdd(rest, abs_diff16(narrow, a, b, i));
  uint32_t sum = saturating_total(rest);
  for (; i < count; ++i) sum += orec_abs_diff(a[i], b[i]);
  return orec_cityblock_result(sum);
}

// ---- Coarse distances of a batch ---------------------------------------------
//
// The same sums as cityblock_fixed, with the sample's components loaded once
// for the whole batch and the references of later entries prefetched.

// How many entries ahead a reference is prefetched.
constexpr int32_t kCoarsePrefetch = 4;

HWY_INLINE void prefetch_ref(const int16_t *ref, size_t count) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(ref);
  for (size_t offset = 0; offset < count * sizeof(int16_t); offset += 64)
    hwy::Prefetch(bytes + offset);
}

HWY_INLINE uint16_t coarse_value(int32_t d) {
  return static_cast<uint16_t>(d < 0 ? 0 : (d > 32767 ? 32767 : d));
}

#if !HWY_HAVE_SCALABLE
// Lane j: the saturating total of the lanes of v[j], for eight vectors at
// once. Saturating sums of non-negative values are min(sum, 65535) in any
// order, so this is what saturating_total gives for each.
HWY_INLINE hn::Vec<DU16Narrow> saturating_totals8(const hn::Vec<DU16Narrow> *v) {
  const DU16Narrow d16;
  const hn::Repartition<uint32_t, DU16Narrow> d32;
  const hn::Repartition<uint64_t, DU16Narrow> d64;
  // Lane 2i + t of p[j]: a partial sum of v[2j + t].
  hn::Vec<DU16Narrow> p[4];
  for (size_t j = 0; j < 4; ++j)
    p[j] = hn::SaturatedAdd(hn::InterleaveLower(d16, v[2 * j], v[2 * j + 1]),
                            hn::InterleaveUpper(d16, v[2 * j], v[2 * j + 1]));
  // Lane 4i + t of q[j]: a partial sum of v[4j + t].
  hn::Vec<DU16Narrow> q[2];
  for (size_t j = 0; j < 2; ++j) {
    const auto a = hn::BitCast(d32, p[2 * j]), b = hn::BitCast(d32, p[2 * j + 1]);
    q[j] = hn::SaturatedAdd(hn::BitCast(d16, hn::InterleaveLower(d32, a, b)),
                            hn::BitCast(d16, hn::InterleaveUpper(d32, a, b)));
  }
  const auto a = hn::BitCast(d64, q[0]), b = hn::BitCast(d64, q[1]);
  return hn::SaturatedAdd(hn::BitCast(d16, hn::InterleaveLower(d64, a, b)),
                          hn::BitCast(d16, hn::InterleaveUpper(d64, a, b)));
}

template <size_t kCount>
HWY_INLINE void coarse_fixed(const int16_t *features, const int16_t *const *refs,
                             orec_candidate *entries, int32_t count) {
  static_assert(kCount % 8 == 0, "whole 128-bit vectors");
  const DWide wide;
  const DNarrow narrow;
  constexpr size_t N = hn::MaxLanes(DWide());
  constexpr size_t kWide = kCount / N;
  constexpr size_t kNarrow = (kCount - kWide * N) / 8;
  hn::Vec<DWide> fw[kWide > 0 ? kWide : 1];
  hn::Vec<DNarrow> fn[kNarrow > 0 ? kNarrow : 1];
  for (size_t k = 0; k < kWide; ++k) fw[k] = hn::LoadU(wide, features + k * N);
  for (size_t k = 0; k < kNarrow; ++k) fn[k] = hn::LoadU(narrow, features + kWide * N + k * 8);
  // The eight saturating 16-bit lane sums of entry e.
  auto lane_sums = [&](int32_t e) {
    if (e + kCoarsePrefetch < count)
      prefetch_ref(refs[entries[e + kCoarsePrefetch].class_index], kCount);
    const int16_t *b = refs[entries[e].class_index];
    auto sum0 = hn::Zero(DU16Wide()), sum1 = hn::Zero(DU16Wide());
    for (size_t k = 0; k < kWide; ++k) {
      const auto vb = hn::LoadU(wide, b + k * N);
      const auto diff =
          hn::BitCast(DU16Wide(), hn::Sub(hn::Max(fw[k], vb), hn::Min(fw[k], vb)));
      if (k % 2 == 0)
        sum0 = hn::SaturatedAdd(sum0, diff);
      else
        sum1 = hn::SaturatedAdd(sum1, diff);
    }
    auto rest = fold_to_narrow(DU16Wide(), hn::SaturatedAdd(sum0, sum1));
    for (size_t k = 0; k < kNarrow; ++k) {
      const auto vb = hn::LoadU(narrow, b + kWide * N + k * 8);
      rest = hn::SaturatedAdd(
          rest, hn::BitCast(DU16Narrow(), hn::Sub(hn::Max(fn[k], vb), hn::Min(fn[k], vb))));
    }
    return rest;
  };
  int32_t e = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight entries at a time, their totals taken together.
    for (; e + 8 <= count; e += 8) {
      hn::Vec<DU16Narrow> sums[8];
      for (int32_t j = 0; j < 8; ++j) sums[j] = lane_sums(e + j);
      HWY_ALIGN uint16_t totals[8];
      hn::Store(saturating_totals8(sums), DU16Narrow(), totals);
      for (int32_t j = 0; j < 8; ++j)
        entries[e + j].distance = coarse_value(orec_cityblock_result(totals[j]));
    }
  }
  for (; e < count; ++e)
    entries[e].distance = coarse_value(orec_cityblock_result(saturating_total(lane_sums(e))));
}
#endif

void Coarse(const int16_t *features, const int16_t *const *refs, orec_candidate *entries,
            int32_t count, int32_t P) {
#if !HWY_HAVE_SCALABLE
  // The lengths of the projected vectors that dictionaries use.
  switch (P) {
    case 24: return coarse_fixed<24>(features, refs, entries, count);
    case 48: return coarse_fixed<48>(features, refs, entries, count);
    case 64: return coarse_fixed<64>(features, refs, entries, count);
    case 96: return coarse_fixed<96>(features, refs, entries, count);
    case 128: return coarse_fixed<128>(features, refs, entries, count);
    case 160: return coarse_fixed<160>(features, refs, entries, count);
    default: break;
  }
#endif
  const size_t n = P > 0 ? static_cast<size_t>(P) : 0;
  for (int32_t e = 0; e < count; ++e) {
    if (e + kCoarsePrefetch < count) prefetch_ref(refs[entries[e + kCoarsePrefetch].class_index], n);
    entries[e].distance = coarse_value(CityBlock(features, refs[entries[e].class_index], P));
  }
}

// The sums that the weighted projection distance needs over [begin, end),
// in whole vectors of D: S += sum of d^2 and, for four axes x0..x3,
// v[j] += sum of xj * d, all modulo 2^32, with d = a - b.
//
// When every difference fits in 16 bits (`fit`), d is formed in 16-bit lanes
// and each sum is a sum of exact 16 x 16-bit products. Otherwise the sums
// are split into sums over a and b:
//   sum d^2    = sum a*a - 2 sum a*b + sum b*b   (mod 2^32)
//   sum x * d  = sum x*a - sum x*b               (mod 2^32)
template <class D>
HWY_INLINE uint32_t squares(D d, const int16_t *a, const int16_t *b, size_t begin, size_t end,
                            bool fit) {
  const D32Of<D> d32;
  const DU32Of<D> du32;
  const size_t N = hn::Lanes(d);
  auto aa0 = hn::Zero(d32), aa1 = hn::Zero(d32);
  if (fit) {
    for (size_t i = begin; i < end; i += N) {
      const auto vd = hn::Sub(hn::LoadU(d, a + i), hn::LoadU(d, b + i));
      aa0 = hn::ReorderWidenMulAccumulate(d32, vd, vd, aa0, aa1);
    }
    return reduce(du32, total(d32, aa0, aa1));
  }
  auto ab0 = hn::Zero(d32), ab1 = hn::Zero(d32);
  auto bb0 = hn::Zero(d32), bb1 = hn::Zero(d32);
  for (size_t i = begin; i < end; i += N) {
    const auto va = hn::LoadU(d, a + i);
    const auto vb = hn::LoadU(d, b + i);
    aa0 = hn::ReorderWidenMulAccumulate(d32, va, va, aa0, aa1);
    ab0 = hn::ReorderWidenMulAccumulate(d32, va, vb, ab0, ab1);
    bb0 = hn::ReorderWidenMulAccumulate(d32, vb, vb, bb0, bb1);
  }
  const auto ab = total(d32, ab0, ab1);
  return reduce(du32, hn::Add(hn::Sub(hn::Sub(total(d32, aa0, aa1), ab), ab),
                              total(d32, bb0, bb1)));
}

template <class D>
HWY_INLINE VU4 axis_dots4(D d, const int16_t *const x[4], const int16_t *a, const int16_t *b,
                          size_t begin, size_t end, bool fit) {
  const D32Of<D> d32;
  const DU32Of<D> du32;
  const size_t N = hn::Lanes(d);
  auto p00 = hn::Zero(d32), p01 = hn::Zero(d32), p10 = hn::Zero(d32), p11 = hn::Zero(d32);
  auto p20 = hn::Zero(d32), p21 = hn::Zero(d32), p30 = hn::Zero(d32), p31 = hn::Zero(d32);
  if (fit) {
    for (size_t i = begin; i < end; i += N) {
      const auto vd = hn::Sub(hn::LoadU(d, a + i), hn::LoadU(d, b + i));
      p00 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d, x[0] + i), vd, p00, p01);
      p10 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d, x[1] + i), vd, p10, p11);
      p20 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d, x[2] + i), vd, p20, p21);
      p30 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d, x[3] + i), vd, p30, p31);
    }
    return reduce4(du32, total(d32, p00, p01), total(d32, p10, p11), total(d32, p20, p21),
                   total(d32, p30, p31));
  }
  auto q00 = hn::Zero(d32), q01 = hn::Zero(d32), q10 = hn::Zero(d32), q11 = hn::Zero(d32);
  auto q20 = hn::Zero(d32), q21 = hn::Zero(d32), q30 = hn::Zero(d32), q31 = hn::Zero(d32);
  for (size_t i = begin; i < end; i += N) {
    const auto va = hn::LoadU(d, a + i);
    const auto vb = hn::LoadU(d, b + i);
    const auto x0 = hn::LoadU(d, x[0] + i), x1 = hn::LoadU(d, x[1] + i);
    const auto x2 = hn::LoadU(d, x[2] + i), x3 = hn::LoadU(d, x[3] + i);
    p00 = hn::ReorderWidenMulAccumulate(d32, x0, va, p00, p01);
    q00 = hn::ReorderWidenMulAccumulate(d32, x0, vb, q00, q01);
    p10 = hn::ReorderWidenMulAccumulate(d32, x1, va, p10, p11);
    q10 = hn::ReorderWidenMulAccumulate(d32, x1, vb, q10, q11);
    p20 = hn::ReorderWidenMulAccumulate(d32, x2, va, p20, p21);
    q20 = hn::ReorderWidenMulAccumulate(d32, x2, vb, q20, q21);
    p30 = hn::ReorderWidenMulAccumulate(d32, x3, va, p30, p31);
    q30 = hn::ReorderWidenMulAccumulate(d32, x3, vb, q30, q31);
  }
  return reduce4(du32, hn::Sub(total(d32, p00, p01), total(d32, q00, q01)),
                 hn::Sub(total(d32, p10, p11), total(d32, q10, q11)),
                 hn::Sub(total(d32, p20, p21), total(d32, q20, q21)),
                 hn::Sub(total(d32, p30, p31), total(d32, q30, q31)));
}

// The weighted projection distance: the P differences into work, then the
// sums over whole wide vectors, over whole 128-bit vectors, and component by
// component for the rest; the axes four at a time.
// The axes k .. k + 3 (a group of fewer than four repeats its last axis)
// and their weights as 32-bit lanes (0 for the repeats).
HWY_INLINE hn::Vec<hn::Rebind<int32_t, DU4>> axis_group(const int16_t *axes, const int16_t *weights,
                                                        size_t k, size_t axis_count, size_t p,
                                                        const int16_t *x[4]) {
  const hn::Rebind<int32_t, DU4> di4;
  const hn::Rebind<int16_t, DU4> dw4;
  const size_t in_group = axis_count - k < 4 ? axis_count - k : 4;
  for (size_t j = 0; j < 4; ++j) x[j] = axes + (k + (j < in_group ? j : in_group - 1)) * p;
  if (in_group == 4) return hn::PromoteTo(di4, hn::LoadU(dw4, weights + k));
  HWY_ALIGN int16_t partial[4] = {0, 0, 0, 0};
  for (size_t j = 0; j < in_group; ++j) partial[j] = weights[k + j];
  return hn::PromoteTo(di4, hn::Load(dw4, partial));
}

// The differences a - b as 32-bit values into work.
HWY_INLINE void store_differences(const int16_t *a, const int16_t *b, size_t p, int32_t *work) {
  const D32Of<DWide> d32;
  const hn::Rebind<int16_t, D32Of<DWide>> dhalf;  // as many 16-bit lanes as d32 has
  const size_t end = p / hn::Lanes(d32) * hn::Lanes(d32);
  for (size_t i = 0; i < end; i += hn::Lanes(d32)) {
    const auto da = hn::PromoteTo(d32, hn::LoadU(dhalf, a + i));
    const auto db = hn::PromoteTo(d32, hn::LoadU(dhalf, b + i));
    hn::StoreU(hn::Sub(da, db), d32, work + i);
  }
  for (size_t i = end; i < p; ++i) work[i] = int32_t{a[i]} - int32_t{b[i]};
}

#if !HWY_HAVE_SCALABLE
// The weighted distance for kCount components, a whole number of wide
// vectors, when every difference fits in 16 bits: the differences are
// formed once and stay in registers for the squares and every axis. False
// (work written, nothing else) when a difference does not fit.
template <size_t kCount>
HWY_INLINE bool weighted_fixed(const int16_t *a, const int16_t *b, const int16_t *axes,
                               const int16_t *weights, int32_t B, int32_t *work, int32_t *result) {
  constexpr size_t N = hn::MaxLanes(DWide());
  if constexpr (kCount % N != 0) {
    return false;  // not a whole number of this target's vectors
  } else {
    const DWide wide;
    const D32Of<DWide> d32;
    const DU32Of<DWide> du32;
    constexpr size_t K = kCount / N;
    store_differences(a, b, kCount, work);
    hn::Vec<DWide> vd[K];
    auto wrapped = hn::Zero(wide);
    for (size_t k = 0; k < K; ++k) {
      const auto va = hn::LoadU(wide, a + k * N), vb = hn::LoadU(wide, b + k * N);
      vd[k] = hn::Sub(va, vb);
      wrapped = hn::Or(wrapped, hn::Xor(hn::SaturatedSub(va, vb), vd[k]));
    }
    if (!hn::AllTrue(wide, hn::Eq(wrapped, hn::Zero(wide)))) return false;
    auto s0 = hn::Zero(d32), s1 = hn::Zero(d32);
    for (size_t k = 0; k < K; ++k) s0 = hn::ReorderWidenMulAccumulate(d32, vd[k], vd[k], s0, s1);
    const uint32_t S = reduce(du32, total(d32, s0, s1));
    const DU4 du4;
    auto A = hn::Zero(du4);
    const size_t axis_count = B > 0 ? static_cast<size_t>(B) : 0;
    for (size_t g = 0; g < axis_count; g += 4) {
      const int16_t *x[4];
      const auto w = axis_group(axes, weights, g, axis_count, kCount, x);
      auto p00 = hn::Zero(d32), p01 = hn::Zero(d32), p10 = hn::Zero(d32), p11 = hn::Zero(d32);
      auto p20 = hn::Zero(d32), p21 = hn::Zero(d32), p30 = hn::Zero(d32), p31 = hn::Zero(d32);
      for (size_t k = 0; k < K; ++k) {
        p00 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(wide, x[0] + k * N), vd[k], p00, p01);
        p10 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(wide, x[1] + k * N), vd[k], p10, p11);
        p20 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(wide, x[2] + k * N), vd[k], p20, p21);
        p30 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(wide, x[3] + k * N), vd[k], p30, p31);
      }
      const VU4 v = reduce4(du32, total(d32, p00, p01), total(d32, p10, p11), total(d32, p20, p21),
                            total(d32, p30, p31));
      A = hn::Add(A, axis_terms4(v, w));
    }
    *result = orec_weighted_result(S, reduce(du4, A));
    return true;
  }
}
#endif

int32_t Weighted(const int16_t *a, const int16_t *b, const int16_t *axes, const int16_t *weights,
                 int32_t B, int32_t P, int32_t *work) {
#if !HWY_HAVE_SCALABLE
  // The lengths of the projected vectors that dictionaries use.
  int32_t result = 0;
  if (P == 64 && weighted_fixed<64>(a, b, axes, weights, B, work, &result)) return result;
  if (P == 96 && weighted_fixed<96>(a, b, axes, weights, B, work, &result)) return result;
  if (P == 160 && weighted_fixed<160>(a, b, axes, weights, B, work, &result)) return result;
#endif
  const DWide wide;
  const DNarrow narrow;
  const size_t p = P > 0 ? static_cast<size_t>(P) : 0;
  const size_t end_wide = whole_end(wide, 0, p);
  const size_t end_narrow = whole_end(narrow, end_wide, p);
  const bool has_narrow = end_narrow > end_wide;

  store_differences(a, b, p, work);
  size_t i = 0;

  const bool fit = differences_fit(wide, a, b, 0, end_wide) &&
                   (!has_narrow || differences_fit(narrow, a, b, end_wide, end_narrow));
  uint32_t S = squares(wide, a, b, 0, end_wide, fit);
  if (has_narrow) S += squares(narrow, a, b, end_wide, end_narrow, fit);
  for (i = end_narrow; i < p; ++i) S += orec_mul32(work[i], work[i]);

  const DU4 du4;
  auto A = hn::Zero(du4);
  const size_t axis_count = B > 0 ? static_cast<size_t>(B) : 0;
  for (size_t k = 0; k < axis_count; k += 4) {
    const int16_t *x[4];
    const auto w = axis_group(axes, weights, k, axis_count, p, x);
    auto v = axis_dots4(wide, x, a, b, 0, end_wide, fit);
    if (has_narrow) v = hn::Add(v, axis_dots4(narrow, x, a, b, end_wide, end_narrow, fit));
    if (end_narrow < p) {
      HWY_ALIGN uint32_t rest[4] = {0, 0, 0, 0};
      for (size_t j = 0; j < 4; ++j)
        for (i = end_narrow; i < p; ++i) rest[j] += orec_mul32(x[j][i], work[i]);
      v = hn::Add(v, hn::Load(du4, rest));
    }
    A = hn::Add(A, axis_terms4(v, w));
  }
  return orec_weighted_result(S, reduce(du4, A));
}

// ---- Projection ----------------------------------------------------------------
//
// Four rows at a time share the loads of the raw values. The raw values are
// taken as unsigned 16-bit: u = s + 65536 [s < 0] for the signed lane value
// s, so the sum of row * u is the sum of row * s plus 65536 times the sum of
// the row values where s is negative, all modulo 2^32. The second sum is
// formed only when some raw value is negative.

template <class D>
HWY_INLINE VU4 row_dots4(D d, const int16_t *const x[4], const int16_t *in, size_t begin,
                         size_t end, bool negative) {
  const D32Of<D> d32;
  const DU32Of<D> du32;
  const size_t N = hn::Lanes(d);
  auto p00 = hn::Zero(d32), p01 = hn::Zero(d32), p10 = hn::Zero(d32), p11 = hn::Zero(d32);
  auto p20 = hn::Zero(d32), p21 = hn::Zero(d32), p30 = hn::Zero(d32), p31 = hn::Zero(d32);
  for (size_t i = begin; i < end; i += N) {
    const auto v = hn::LoadU(d, in + i);
    p00 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d, x[0] + i), v, p00, p01);
    p10 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d, x[1] + i), v, p10, p11);
    p20 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d, x[2] + i), v, p20, p21);
    p30 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d, x[3] + i), v, p30, p31);
  }
  const VU4 sums = reduce4(du32, total(d32, p00, p01), total(d32, p10, p11),
                           total(d32, p20, p21), total(d32, p30, p31));
  if (!negative) return sums;
  // -1 in the lanes of negative raw values: the products sum to minus the
  // row values there.
  auto q00 = hn::Zero(d32), q01 = hn::Zero(d32), q10 = hn::Zero(d32), q11 = hn::Zero(d32);
  auto q20 = hn::Zero(d32), q21 = hn::Zero(d32), q30 = hn::Zero(d32), q31 = hn::Zero(d32);
  for (size_t i = begin; i < end; i += N) {
    const auto sign = hn::ShiftRight<15>(hn::LoadU(d, in + i));
    q00 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d, x[0] + i), sign, q00, q01);
    q10 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d, x[1] + i), sign, q10, q11);
    q20 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d, x[2] + i), sign, q20, q21);
    q30 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d, x[3] + i), sign, q30, q31);
  }
  const VU4 minus = reduce4(du32, total(d32, q00, q01), total(d32, q10, q11),
                            total(d32, q20, q21), total(d32, q30, q31));
  return hn::Sub(sums, hn::ShiftLeft<16>(minus));
}

#if !HWY_HAVE_SCALABLE
// The projection in whole vectors of D only, for R of at least one vector:
// the last vector ends at component R - 1 and overlaps the one before it,
// with the raw values of the overlap zeroed, so no component is left over
// and nothing past the row is read. The raw vectors (and, when some raw
// value is negative, their sign lanes) are formed once for every row, and
// the sign sums share the loads of the rows. False when R is longer than
// the kernel holds in registers.
constexpr size_t kProjectMaxVectors = 16;

template <bool kNegative, class D>
HWY_INLINE void project_rows(D d, int16_t *out, size_t rows, const int16_t *matrix, size_t r,
                             const hn::Vec<D> *raw, const hn::Vec<D> *sign, const size_t *at,
                             size_t vectors) {
  const D32Of<D> d32;
  const DU32Of<D> du32;
  for (size_t j = 0; j < rows; j += 4) {
    // A group of fewer than four rows repeats its last row.
    const size_t in_group = rows - j < 4 ? rows - j : 4;
    const int16_t *x[4];
    for (size_t k = 0; k < 4; ++k) x[k] = matrix + (j + (k < in_group ? k : in_group - 1)) * r;
    auto p00 = hn::Zero(d32), p01 = hn::Zero(d32), p10 = hn::Zero(d32), p11 = hn::Zero(d32);
    auto p20 = hn::Zero(d32), p21 = hn::Zero(d32), p30 = hn::Zero(d32), p31 = hn::Zero(d32);
    auto q00 = hn::Zero(d32), q01 = hn::Zero(d32), q10 = hn::Zero(d32), q11 = hn::Zero(d32);
    auto q20 = hn::Zero(d32), q21 = hn::Zero(d32), q30 = hn::Zero(d32), q31 = hn::Zero(d32);
    for (size_t c = 0; c < vectors; ++c) {
      const auto x0 = hn::LoadU(d, x[0] + at[c]), x1 = hn::LoadU(d, x[1] + at[c]);
      const auto x2 = hn::LoadU(d, x[2] + at[c]), x3 = hn::LoadU(d, x[3] + at[c]);
      p00 = hn::ReorderWidenMulAccumulate(d32, x0, raw[c], p00, p01);
      p10 = hn::ReorderWidenMulAccumulate(d32, x1, raw[c], p10, p11);
      p20 = hn::ReorderWidenMulAccumulate(d32, x2, raw[c], p20, p21);
      p30 = hn::ReorderWidenMulAccumulate(d32, x3, raw[c], p30, p31);
      if constexpr (kNegative) {
        q00 = hn::ReorderWidenMulAccumulate(d32, x0, sign[c], q00, q01);
        q10 = hn::ReorderWidenMulAccumulate(d32, x1, sign[c], q10, q11);
        q20 = hn::ReorderWidenMulAccumulate(d32, x2, sign[c], q20, q21);
        q30 = hn::ReorderWidenMulAccumulate(d32, x3, sign[c], q30, q31);
      }
    }
    VU4 sums = reduce4(du32, total(d32, p00, p01), total(d32, p10, p11), total(d32, p20, p21),
                       total(d32, p30, p31));
    if constexpr (kNegative) {
      // -1 in the lanes of negative raw values: these products sum to minus
      // the row values there, which count 65536 times more.
      const VU4 minus = reduce4(du32, total(d32, q00, q01), total(d32, q10, q11),
                                total(d32, q20, q21), total(d32, q30, q31));
      sums = hn::Sub(sums, hn::ShiftLeft<16>(minus));
    }
    HWY_ALIGN uint32_t lanes[4];
    hn::Store(sums, DU4(), lanes);
    for (size_t k = 0; k < in_group; ++k) out[j + k] = static_cast<int16_t>(static_cast<int32_t>(lanes[k]) / 4096);
  }
}

template <class D>
HWY_INLINE bool project_whole_vectors(D d, int16_t *out, size_t rows, const int16_t *matrix,
                                      const int16_t *in, size_t r) {
  const size_t N = hn::Lanes(d);
  const size_t vectors = (r + N - 1) / N;
  if (r < N || vectors > kProjectMaxVectors) return false;
  hn::Vec<D> raw[kProjectMaxVectors], sign[kProjectMaxVectors];
  size_t at[kProjectMaxVectors];
  bool negative = false;
  for (size_t c = 0; c < vectors; ++c) {
    at[c] = c + 1 < vectors ? c * N : r - N;
    raw[c] = hn::LoadU(d, in + at[c]);
    if (c + 1 == vectors) raw[c] = hn::IfThenZeroElse(hn::FirstN(d, vectors * N - r), raw[c]);
    sign[c] = hn::ShiftRight<15>(raw[c]);
    negative |= !hn::AllFalse(d, hn::Lt(raw[c], hn::Zero(d)));
  }
  if (negative)
    project_rows<true>(d, out, rows, matrix, r, raw, sign, at, vectors);
  else
    project_rows<false>(d, out, rows, matrix, r, raw, sign, at, vectors);
  return true;
}
#endif

void Project(int16_t *out, int32_t P, const int16_t *matrix, const int16_t *in, int32_t R) {
  const DWide wide;
  const DNarrow narrow;
  const size_t r = R > 0 ? static_cast<size_t>(R) : 0;
#if !HWY_HAVE_SCALABLE
  const size_t P_rows = P > 0 ? static_cast<size_t>(P) : 0;
  if (project_whole_vectors(wide, out, P_rows, matrix, in, r) ||
      project_whole_vectors(narrow, out, P_rows, matrix, in, r))
    return;
#endif
  const size_t end_wide = whole_end(wide, 0, r);
  const size_t end_narrow = whole_end(narrow, end_wide, r);
  bool negative = false;
  for (size_t i = 0; i < r; ++i) negative |= in[i] < 0;
  const size_t rows = P > 0 ? static_cast<size_t>(P) : 0;
  for (size_t j = 0; j < rows; j += 4) {
    // A group of fewer than four rows repeats its last row.
    const size_t in_group = rows - j < 4 ? rows - j : 4;
    const int16_t *x[4];
    for (size_t k = 0; k < 4; ++k) x[k] = matrix + (j + (k < in_group ? k : in_group - 1)) * r;
    VU4 sums = row_dots4(wide, x, in, 0, end_wide, negative);
    if (end_narrow > end_wide) sums = hn::Add(sums, row_dots4(narrow, x, in, end_wide, end_narrow, negative));
    HWY_ALIGN uint32_t lanes[4];
    hn::Store(sums, DU4(), lanes);
    for (size_t k = 0; k < in_group; ++k) {
      uint32_t sum = lanes[k];
      for (size_t i = end_narrow; i < r; ++i)
        sum += static_cast<uint32_t>(int32_t{x[k][i]} * int32_t{static_cast<uint16_t>(in[i])});
      out[j + k] = static_cast<int16_t>(static_cast<int32_t>(sum) / 4096);
    }
  }
}

// ---- Compaction of 32-bit lanes -----------------------------------------------

using DU32 = hn::ScalableTag<uint32_t>;
using VU32 = hn::Vec<DU32>;
using MU32 = hn::Mask<DU32>;

// Stores the lanes of v that `keep` selects, in order, from `out` on, and
// returns their number. May write all of a vector's lanes. The AVX-512
// targets have an instruction for it; vectors of up to eight lanes use a
// table; others go lane by lane.
HWY_INLINE size_t compress_store(VU32 v, MU32 keep, uint32_t *out) {
  const DU32 du;
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  return hn::CompressStore(v, keep, du, out);
#else
  HWY_ALIGN uint8_t bits[HWY_MAX_BYTES / sizeof(uint32_t) / 8 + 1] = {};
  hn::StoreMaskBits(du, keep, bits);
#if !HWY_HAVE_SCALABLE
  if constexpr (hn::MaxLanes(DU32()) <= 8) {
    const hn::RebindToSigned<DU32> di;
    const auto order = hn::IndicesFromVec(du, hn::Load(di, compress_table.lanes[bits[0]]));
    hn::StoreU(hn::TableLookupLanes(v, order), du, out);
    return static_cast<size_t>(__builtin_popcount(bits[0]));
  }
#endif
  HWY_ALIGN uint32_t lanes[HWY_MAX_BYTES / sizeof(uint32_t)];
  hn::Store(v, du, lanes);
  size_t kept = 0;
  for (size_t k = 0; k < hn::Lanes(du); ++k) {
    out[kept] = lanes[k];
    kept += (bits[k / 8] >> (k % 8)) & 1u;
  }
  return kept;
#endif
}

// A candidate entry as one 32-bit lane: the distance in the low half (the
// first member, on a little-endian processor), the class index in the high.
static_assert(sizeof(orec_candidate) == sizeof(uint32_t), "an entry fills one 32-bit lane");
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// ---- Signature admission -------------------------------------------------------
//
// A vector of classes at a time: the state bytes are rewritten without a
// branch and the admitted class indices are compressed into the list.

int32_t Admit(uint32_t signature, const uint32_t *masks, uint8_t *state, int32_t first,
              int32_t n, orec_candidate *out) {
  const DU32 du;
  const hn::RebindToSigned<DU32> di;
  const hn::Rebind<uint8_t, DU32> d8;
  const size_t N = hn::Lanes(du);
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  size_t i = first > 0 ? static_cast<size_t>(first) : 0;
  if (!kLittleEndian) return orec_admit_plain(signature, masks, state, first, n, out);
  const auto sig = hn::Set(du, signature);
  const auto excluded_state = hn::Set(du, uint32_t{orec_state_excluded});
  const auto selected_state = hn::Set(du, uint32_t{orec_state_selected});
  auto lane_values = hn::ShiftLeft<16>(hn::Iota(du, static_cast<uint32_t>(i)));
  const auto step = hn::Set(du, static_cast<uint32_t>(N) << 16);
  auto *lanes_out = reinterpret_cast<uint32_t *>(out);
  // The list has room for n - first entries, and at most i - first precede
  // class i, so a whole vector written at the next free entry stays inside.
  size_t appended = 0;
  for (; i + N <= count; i += N) {
    const auto st = hn::PromoteTo(du, hn::LoadU(d8, state + i));
    const auto excluded = hn::Eq(st, excluded_state);
    const auto admitted = hn::Eq(hn::And(hn::LoadU(du, masks + i), sig), hn::Zero(du));
    const auto take = hn::AndNot(excluded, admitted);
    const auto next =
        hn::IfThenElse(excluded, excluded_state, hn::IfThenElseZero(take, selected_state));
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di, next)), d8, state + i);
    appended += compress_store(lane_values, take, lanes_out + appended);
    lane_values = hn::Add(lane_values, step);
  }
  return static_cast<int32_t>(appended) +
         orec_admit_plain(signature, masks, state, static_cast<int32_t>(i), n, out + appended);
}

// A vector of classes at a time as in the admission (orec_relaxed_admits in
// every lane); the vector path stops where a whole vector written at the
// next free entry would pass the room.
int32_t RelaxedAdmit(uint32_t signature, const uint32_t *masks, uint8_t *state, int32_t n,
                     orec_candidate *out, int32_t room) {
  if (!kLittleEndian) return orec_relaxed_admit_plain(signature, masks, state, n, out, room);
  const DU32 du;
  const hn::RebindToSigned<DU32> di;
  const hn::Rebind<uint8_t, DU32> d8;
  const size_t N = hn::Lanes(du);
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  const size_t space = room > 0 ? static_cast<size_t>(room) : 0;
  const auto sig = hn::Set(du, signature);
  const auto idle_state = hn::Set(du, uint32_t{orec_state_idle});
  const auto selected_state = hn::Set(du, uint32_t{orec_state_selected});
  const auto group_bits = hn::Set(du, 0x11111111u);
  const auto one = hn::Set(du, 1u);
  auto lane_values = hn::ShiftLeft<16>(hn::Iota(du, 0));
  const auto step = hn::Set(du, static_cast<uint32_t>(N) << 16);
  auto *lanes_out = reinterpret_cast<uint32_t *>(out);
  size_t appended = 0, i = 0;
  for (; i + N <= count && appended + N <= space; i += N) {
    const auto st = hn::PromoteTo(du, hn::LoadU(d8, state + i));
    const auto conflict = hn::And(hn::LoadU(du, masks + i), sig);
    auto groups = hn::Or(conflict, hn::ShiftRight<1>(conflict));
    groups = hn::And(hn::Or(groups, hn::ShiftRight<2>(groups)), group_bits);
    const auto single = hn::Eq(hn::And(groups, hn::Sub(groups, one)), hn::Zero(du));
    const auto take = hn::And(hn::Eq(st, idle_state), single);
    const auto next = hn::IfThenElse(take, selected_state, st);
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di, next)), d8, state + i);
    appended += compress_store(lane_values, take, lanes_out + appended);
    lane_values = hn::Add(lane_values, step);
  }
  for (; i < count && appended < space; ++i) {
    if (state[i] != orec_state_idle || !orec_relaxed_admits(signature, masks[i])) continue;
    out[appended++] = {0, static_cast<int16_t>(i)};
    state[i] = orec_state_selected;
  }
  return static_cast<int32_t>(appended);
}

// ---- Cut-off, the first smallest distance, the first one below a value ------------

// The lanes (whole entries) whose distance is below `limit`.
HWY_INLINE MU32 distance_below(VU32 entries, VU32 limit) {
  return hn::Lt(hn::And(entries, hn::Set(DU32(), 0xFFFFu)), limit);
}

int32_t CutOff(orec_candidate *entries, int32_t count, int32_t threshold) {
  if (!kLittleEndian || threshold <= 0 || threshold > 65535)
    return orec_cut_off_plain(entries, count, threshold);
  const DU32 du;
  const size_t N = hn::Lanes(du);
  const size_t total = count > 0 ? static_cast<size_t>(count) : 0;
  const auto limit = hn::Set(du, static_cast<uint32_t>(threshold));
  auto *lanes = reinterpret_cast<uint32_t *>(entries);
  // Entries move only toward the front, and each vector is loaded before
  // anything is stored over it.
  size_t kept = 0, i = 0;
  for (; i + N <= total; i += N) {
    const auto v = hn::LoadU(du, lanes + i);
    kept += compress_store(v, distance_below(v, limit), lanes + kept);
  }
  for (; i < total; ++i)
    if (int32_t{entries[i].distance} < threshold) entries[kept++] = entries[i];
  return static_cast<int32_t>(kept);
}

int32_t FirstMinimum(const orec_candidate *entries, int32_t count) {
  if (!kLittleEndian) return orec_first_minimum_plain(entries, count);
  const DU32 du;
  const size_t N = hn::Lanes(du);
  const size_t total = count > 0 ? static_cast<size_t>(count) : 0;
  if (total < N) return orec_first_minimum_plain(entries, count);
  const auto low = hn::Set(du, 0xFFFFu);
  const auto *lanes = reinterpret_cast<const uint32_t *>(entries);
  // The smallest distance, then the first entry that has it.
  auto smallest = hn::Set(du, 0xFFFFu);
  size_t i = 0;
  for (; i + N <= total; i += N) smallest = hn::Min(smallest, hn::And(hn::LoadU(du, lanes + i), low));
  uint32_t least = hn::GetLane(hn::MinOfLanes(du, smallest));
  for (; i < total; ++i) least = entries[i].distance < least ? entries[i].distance : least;
  const auto target = hn::Set(du, least);
  for (i = 0; i + N <= total; i += N) {
    const intptr_t at = hn::FindFirstTrue(du, hn::Eq(hn::And(hn::LoadU(du, lanes + i), low), target));
    if (at >= 0) return static_cast<int32_t>(i + static_cast<size_t>(at));
  }
  for (; i < total; ++i)
    if (entries[i].distance == least) return static_cast<int32_t>(i);
  return 0;  // not reached: some entry holds the smallest distance
}

int32_t FirstBelow(const orec_candidate *entries, int32_t count, int32_t threshold) {
  if (!kLittleEndian || threshold <= 0 || threshold > 65535)
    return orec_first_below_plain(entries, count, threshold);
  const DU32 du;
  const size_t N = hn::Lanes(du);
  const size_t total = count > 0 ? static_cast<size_t>(count) : 0;
  const auto limit = hn::Set(du, static_cast<uint32_t>(threshold));
  const auto *lanes = reinterpret_cast<const uint32_t *>(entries);
  size_t i = 0;
  for (; i + N <= total; i += N) {
    const intptr_t at = hn::FindFirstTrue(du, distance_below(hn::LoadU(du, lanes + i), limit));
    if (at >= 0) return static_cast<int32_t>(i + static_cast<size_t>(at));
  }
  return static_cast<int32_t>(i) +
         orec_first_below_plain(entries + i, static_cast<int32_t>(total - i), threshold);
}

// ---- Ranking of the best few -------------------------------------------------------
//
// Each entry's rank is the number of smaller distances, counted against all
// distances at once; padding lanes hold 65535, which counts as equal only to
// a distance of 65535, and that is refused as the plain routine refuses it.

bool RankDistinct(const orec_candidate *entries, int32_t count, int32_t k, int32_t *order,
                  uint8_t *selected) {
  if (count < 1 || k < 1 || k > count || count > orec_rank_max_entries || k > orec_rank_max_best)
    return orec_rank_distinct_plain(entries, count, k, order, selected);
  const DU16Wide d16;
  const size_t N = hn::Lanes(d16);
  const size_t total = static_cast<size_t>(count);
  const size_t padded = (total + N - 1) / N * N;
  HWY_ALIGN uint16_t distance[orec_rank_max_entries + HWY_MAX_BYTES / sizeof(uint16_t)];
  for (size_t i = 0; i < total; ++i) distance[i] = entries[i].distance;
  for (size_t i = total; i < padded; ++i) distance[i] = 0xFFFF;
  const size_t best = static_cast<size_t>(k);
  int32_t slot[orec_rank_max_best + 1];  // slot k takes the entries outside the k
  bool shared = false;
  for (size_t i = 0; i < total; ++i) {
    const auto d = hn::Set(d16, distance[i]);
    size_t less = 0, equal = 0;
    for (size_t v = 0; v < padded; v += N) {
      const auto x = hn::Load(d16, distance + v);
      less += hn::CountTrue(d16, hn::Lt(x, d));
      equal += hn::CountTrue(d16, hn::Eq(x, d));
    }
    const bool in = less < best;
    selected[i] = in;
    shared |= in && equal != 1;
    slot[in ? less : best] = static_cast<int32_t>(i);
  }
  if (shared) return false;
  for (size_t t = 0; t < best; ++t) order[t] = slot[t];
  return true;
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace tw_distance
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace tw_distance {
HWY_EXPORT(CityBlock);
HWY_EXPORT(Weighted);
HWY_EXPORT(Coarse);
HWY_EXPORT(Project);
HWY_EXPORT(Admit);
HWY_EXPORT(RelaxedAdmit);
HWY_EXPORT(CutOff);
HWY_EXPORT(FirstMinimum);
HWY_EXPORT(FirstBelow);
HWY_EXPORT(RankDistinct);

namespace {

// Fallback targets without real vectors; never chosen by the processor
// check.
constexpr int64_t emulated_targets = HWY_EMU128 | HWY_SCALAR;

// The targets compiled in and supported here, best (lowest bit) first: the
// emulated ones, the highest bits, come last. Found once; thread-safe static
// initialization.
const tw::SimdTargetTable<orec_routines> &targets() noexcept {
  static const auto table =
      tw::simd_target_table<orec_routines>([](size_t index, orec_routines &r) {
        r = {HWY_DISPATCH_TABLE(CityBlock)[index],    HWY_DISPATCH_TABLE(Weighted)[index],
             HWY_DISPATCH_TABLE(Project)[index],      HWY_DISPATCH_TABLE(Coarse)[index],
             HWY_DISPATCH_TABLE(Admit)[index],        HWY_DISPATCH_TABLE(RelaxedAdmit)[index],
             HWY_DISPATCH_TABLE(CutOff)[index],       HWY_DISPATCH_TABLE(FirstMinimum)[index],
             HWY_DISPATCH_TABLE(FirstBelow)[index],   HWY_DISPATCH_TABLE(RankDistinct)[index]};
      });
  return table;
}

}  // namespace
}  // namespace tw_distance

int orec_simd_target_count() noexcept { return tw_distance::targets().count; }

const char *orec_simd_target_name(int index) noexcept {
  return tw_distance::targets().name(index, "plain");
}

int32_t orec_cityblock_target(int index, const int16_t *a, const int16_t *b, int32_t n) noexcept {
  return orec_routines_target(index).cityblock(a, b, n);
}

int32_t orec_weighted_target(int index, const int16_t *a, const int16_t *b, const int16_t *axes,
                             const int16_t *weights, int32_t B, int32_t P, int32_t *work) noexcept {
  return orec_routines_target(index).weighted(a, b, axes, weights, B, P, work);
}

bool orec_simd_best(orec_cityblock_fn *cityblock, orec_weighted_fn *weighted) noexcept {
  const auto &t = tw_distance::targets();
  if (t.count == 0 || (t.targets[0] & tw_distance::emulated_targets) != 0) return false;
  *cityblock = t.kernels[0].cityblock;
  *weighted = t.kernels[0].weighted;
  return true;
}

const orec_routines &orec_routines_target(int index) noexcept {
  return tw_distance::targets().at(index, orec_routines_plain());
}

#endif  // HWY_ONCE
