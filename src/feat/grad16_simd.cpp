// The vector kernels of the sixteen-direction gradient extractor, written
// once and compiled by the SIMD library for every target it supports. All
// arithmetic is in double-precision lanes, the results rounded to single
// precision at the end, as the plain code does.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "feat/grad16_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "common/simd_targets.h"
#include "feat/grad16_simd.h"

HWY_BEFORE_NAMESPACE();
namespace tw_grad16 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// At most eight lanes, so that the vectors divide the 104 blur columns.
using D = hn::CappedTag<double, 8>;
using DF = hn::Rebind<float, D>;
// Single-precision lanes of the full vector width.
using FW = hn::CappedTag<float, 16>;

// Stores the lanes of v that fall into the columns 0..99 of a plane row.
template <class DF, class V>
HWY_INLINE void StorePlaneRow(DF df, V v, float *row, size_t c) {
  constexpr size_t kept = 100;
  const size_t NF = hn::Lanes(df);
  if (c + NF <= kept) {
    hn::StoreU(v, df, row + c);
  } else if (c < kept) {
    // MaxLanes of a scalable half-width tag can be below its Lanes (SVE
    // at 512 bits), so the buffer takes the widest vector there is.
    HWY_ALIGN float lanes[HWY_MAX_BYTES / sizeof(float)];
    hn::StoreU(v, df, lanes);
    for (size_t i = 0; i < kept - c; ++i) row[c + i] = lanes[i];
  }
}

void BlurPair(const double *const *source, const double *w0, const double *w1, int n, float *out0,
              float *out1) {
  const D d;
  const DF df;
  const size_t N = hn::Lanes(d);
  constexpr size_t columns = ofeat_grad16_blur_columns;
  size_t c = 0;
  // Four vectors of columns for both rows at a time: each loaded source
  // vector serves two sums.
  for (; c + 4 * N <= columns; c += 4 * N) {
    auto a0 = hn::Zero(d), a1 = hn::Zero(d), a2 = hn::Zero(d), a3 = hn::Zero(d);
    auto b0 = hn::Zero(d), b1 = hn::Zero(d), b2 = hn::Zero(d), b3 = hn::Zero(d);
    for (int t = 0; t < n; ++t) {
      const double *s = source[t] + c;
      const auto k0 = hn::Set(d, w0[t]), k1 = hn::Set(d, w1[t]);
      const auto v0 = hn::LoadU(d, s), v1 = hn::LoadU(d, s + N);
      const auto v2 = hn::LoadU(d, s + 2 * N), v3 = hn::LoadU(d, s + 3 * N);
      a0 = hn::Add(a0, hn::Mul(k0, v0));
      a1 = hn::Add(a1, hn::Mul(k0, v1));
      a2 = hn::Add(a2, hn::Mul(k0, v2));
      a3 = hn::Add(a3, hn::Mul(k0, v3));
      b0 = hn::Add(b0, hn::Mul(k1, v0));
      b1 = hn::Add(b1, hn::Mul(k1, v1));
      b2 = hn::Add(b2, hn::Mul(k1, v2));
      b3 = hn::Add(b3, hn::Mul(k1, v3));
    }
    StorePlaneRow(df, hn::DemoteTo(df, a0), out0, c);
    StorePlaneRow(df, hn::DemoteTo(df, a1), out0, c + N);
    StorePlaneRow(df, hn::DemoteTo(df, a2), out0, c + 2 * N);
    StorePlaneRow(df, hn::DemoteTo(df, a3), out0, c + 3 * N);
    StorePlaneRow(df, hn::DemoteTo(df, b0), out1, c);
    StorePlaneRow(df, hn::DemoteTo(df, b1), out1, c + N);
    StorePlaneRow(df, hn::DemoteTo(df, b2), out1, c + 2 * N);
    StorePlaneRow(df, hn::DemoteTo(df, b3), out1, c + 3 * N);
  }
  // The single vectors left over (none when four vectors divide the row).
  constexpr bool leftover = HWY_HAVE_SCALABLE || columns % (4 * hn::MaxLanes(D())) != 0;
  if constexpr (leftover) {
    for (; c + N <= columns; c += N) {
      auto a = hn::Zero(d), b = hn::Zero(d);
      for (int t = 0; t < n; ++t) {
        const auto v = hn::LoadU(d, source[t] + c);
        a = hn::Add(a, hn::Mul(hn::Set(d, w0[t]), v));
        b = hn::Add(b, hn::Mul(hn::Set(d, w1[t]), v));
      }
      StorePlaneRow(df, hn::DemoteTo(df, a), out0, c);
      StorePlaneRow(df, hn::DemoteTo(df, b), out1, c);
    }
  }
}

int PointRow(const float *lower, const float *upper, const float *column_base, double *magnitude,
             int32_t *offset) {
  // The squared strengths in double-precision lanes, from exact
  // differences, scaled by 2^100 so that the smallest of them (squares of
  // differences of values near 2^-80, the weight of a pixel at the edge of
  // the kernel) stay far from the single-precision underflow; sums stay
  // below 2^104. Their square roots in single precision, within one unit of
  // the last place of the exact root, are scaled back and stored widened,
  // as the histogram adds them.
  const D d;
  const DF df;
  const FW fw;
  const size_t N = hn::Lanes(d), NW = hn::Lanes(fw);
  // Both loops cover the columns up to the same whole number of the wider
  // vectors (at most 112, with reads to 113).
  const size_t limit = (99 + NW - 1) / NW * NW;
  const auto up = hn::Set(d, 1267650600228229401496703205376.0);  // 2^100
  const auto down = hn::Set(df, 8.8817841970012523e-16f);        // 2^-50
  for (size_t c = 0; c < limit; c += N) {
    const auto d1 = hn::Sub(hn::PromoteTo(d, hn::LoadU(df, upper + c + 1)),
                            hn::PromoteTo(d, hn::LoadU(df, lower + c)));
    const auto d2 = hn::Sub(hn::PromoteTo(d, hn::LoadU(df, lower + c + 1)),
                            hn::PromoteTo(d, hn::LoadU(df, upper + c)));
    const auto sq = hn::Add(hn::Mul(d1, d1), hn::Mul(d2, d2));
    const auto root = hn::Mul(hn::Sqrt(hn::DemoteTo(df, hn::Mul(sq, up))), down);
    hn::StoreU(hn::PromoteTo(d, root), d, magnitude + c);
  }

  // The sub-directions in single-precision lanes, twice as many. The
  // differences are rounded to single precision (relative error 2^-24), far
  // less than the band of 2e-5 around the boundaries, so every point outside
  // the band compares as its exact gradient would; those inside go to the
  // caller, which decides them from the exact differences. Signs and zeros
  // survive the rounding, and the diagonal, where the steep test may flip,
  // gives the same interval either way.
  const hn::RebindToSigned<FW> iw;
  const auto zero = hn::Zero(fw), one = hn::Set(fw, 1.0f);
  const auto band = hn::Set(fw, static_cast<float>(ofeat_grad16_near_band));
  const auto t0 = hn::Set(fw, static_cast<float>(ofeat_grad16_boundary_tan[0]));
  const auto t1 = hn::Set(fw, static_cast<float>(ofeat_grad16_boundary_tan[1]));
  const auto t2 = hn::Set(fw, static_cast<float>(ofeat_grad16_boundary_tan[2]));
  const auto t3 = hn::Set(fw, static_cast<float>(ofeat_grad16_boundary_tan[3]));
  // Integers below 2^22 in magnitude plus 1.5 * 2^23 hold the integer in
  // their low bits.
  const auto magic = hn::Set(fw, 12582912.0f);
  const auto magic_bits = hn::Set(iw, 0x4B400000);
  auto any_near = hn::Zero(fw);
  for (size_t c = 0; c < limit; c += NW) {
    const auto d1 = hn::Sub(hn::LoadU(fw, upper + c + 1), hn::LoadU(fw, lower + c));
    const auto d2 = hn::Sub(hn::LoadU(fw, lower + c + 1), hn::LoadU(fw, upper + c));
    // The octant index j: the number of boundary tangents below the ratio
    // of the smaller to the larger component, found without dividing.
    const auto ax = hn::Abs(d1), ay = hn::Abs(d2);
    const auto lo = hn::Min(ax, ay), hi = hn::Max(ax, ay);
    const auto e0 = hn::Mul(t0, hi), e1 = hn::Mul(t1, hi), e2 = hn::Mul(t2, hi),
               e3 = hn::Mul(t3, hi);
    const auto j = hn::Add(hn::Add(hn::IfThenElseZero(hn::Gt(lo, e0), one),
                                   hn::IfThenElseZero(hn::Gt(lo, e1), one)),
                           hn::Add(hn::IfThenElseZero(hn::Gt(lo, e2), one),
                                   hn::IfThenElseZero(hn::Gt(lo, e3), one)));
    const auto reach = hn::Mul(band, hi);
    const auto near =
        hn::And(hn::Or(hn::Or(hn::Le(hn::Abs(hn::Sub(lo, e0)), reach),
                              hn::Le(hn::Abs(hn::Sub(lo, e1)), reach)),
                       hn::Or(hn::Le(hn::Abs(hn::Sub(lo, e2)), reach),
                              hn::Le(hn::Abs(hn::Sub(lo, e3)), reach))),
                hn::Gt(hi, zero));
    // The angle in sixteenths of pi, reflected into place: 8 - j when
    // steep, 16 - n left of the vertical axis, -n below the horizontal one;
    // a zero gradient gives 0 (sub-direction 4).
    auto n = hn::IfThenElse(hn::Gt(ay, ax), hn::Sub(hn::Set(fw, 8.0f), j), j);
    n = hn::IfThenElse(hn::Lt(d1, zero), hn::Sub(hn::Set(fw, 16.0f), n), n);
    n = hn::IfThenElse(hn::Lt(d2, zero), hn::Neg(n), n);
    auto s = hn::Add(n, hn::Set(fw, 4.0f));
    s = hn::IfThenElse(hn::Lt(s, zero), hn::Add(s, hn::Set(fw, 32.0f)), s);
    auto where = hn::MulAdd(s, hn::Set(fw, 11.0f), hn::LoadU(fw, column_base + c));
    where = hn::IfThenElse(near, hn::Set(fw, -1.0f), where);
    any_near = hn::Or(any_near, hn::VecFromMask(fw, near));
    hn::StoreU(hn::Sub(hn::BitCast(iw, hn::Add(where, magic)), magic_bits), iw, offset + c);
  }
  return hn::AllFalse(fw, hn::MaskFromVec(any_near)) ? 0 : 1;
}

void Subsample(const double *grid, float *out) {
  constexpr size_t side = ofeat_grad16_grid_side, directions = 16, mesh = 6;
  const hn::CappedTag<double, directions> d;
  const hn::Rebind<float, decltype(d)> df;
  const size_t N = hn::Lanes(d);
  HWY_ALIGN float lanes[HWY_MAX_BYTES / sizeof(float)];
  for (size_t k0 = 0; k0 < directions; k0 += N) {
    for (size_t oy = 0; oy < mesh; ++oy) {
      // The six positions of a mesh row at once, so that their sums do not
      // wait on each other.
      auto v0 = hn::Zero(d), v1 = hn::Zero(d), v2 = hn::Zero(d);
      auto v3 = hn::Zero(d), v4 = hn::Zero(d), v5 = hn::Zero(d);
      for (size_t u = 0; u < 5; ++u)
        for (size_t w = 0; w < 5; ++w) {
          const auto wt = hn::Set(d, static_cast<double>(ofeat_grad16_mesh_weight[u][w]));
          const double *at = grid + ((2 * oy + u) * side + w) * directions + k0;
          constexpr size_t step = 2 * directions;  // two cells to the next position
          v0 = hn::Add(v0, hn::Mul(wt, hn::LoadU(d, at)));
          v1 = hn::Add(v1, hn::Mul(wt, hn::LoadU(d, at + step)));
          v2 = hn::Add(v2, hn::Mul(wt, hn::LoadU(d, at + 2 * step)));
          v3 = hn::Add(v3, hn::Mul(wt, hn::LoadU(d, at + 3 * step)));
          v4 = hn::Add(v4, hn::Mul(wt, hn::LoadU(d, at + 4 * step)));
          v5 = hn::Add(v5, hn::Mul(wt, hn::LoadU(d, at + 5 * step)));
        }
      const size_t kept = directions - k0 < N ? directions - k0 : N;
      float *row = out + k0 * mesh * mesh + oy * mesh;
      auto put = [&](decltype(v0) v, size_t ox) {
        hn::StoreU(hn::DemoteTo(df, hn::Sqrt(v)), df, lanes);
        for (size_t i = 0; i < kept; ++i) row[i * mesh * mesh + ox] = lanes[i];
      };
      put(v0, 0);
      put(v1, 1);
      put(v2, 2);
      put(v3, 3);
      put(v4, 4);
      put(v5, 5);
    }
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace tw_grad16
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace tw_grad16 {
HWY_EXPORT(BlurPair);
HWY_EXPORT(PointRow);
HWY_EXPORT(Subsample);

namespace {

// The compiled-in targets this processor runs, best (lowest bit) first.
const tw::SimdTargetTable<ofeat_grad16_kernels> &targets() noexcept {
  static const auto table =
      tw::simd_target_table<ofeat_grad16_kernels>([](size_t index, ofeat_grad16_kernels &k) {
        k = {HWY_DISPATCH_TABLE(BlurPair)[index], HWY_DISPATCH_TABLE(PointRow)[index],
             HWY_DISPATCH_TABLE(Subsample)[index]};
      });
  return table;
}

}  // namespace
}  // namespace tw_grad16

int ofeat_grad16_target_count() noexcept { return tw_grad16::targets().count; }

const char *ofeat_grad16_target_name(int index) noexcept {
  return tw_grad16::targets().name(index, "plain");
}

const ofeat_grad16_kernels &ofeat_grad16_kernels_target(int index) noexcept {
  return tw_grad16::targets().at(index, ofeat_grad16_plain_kernels());
}

const ofeat_grad16_kernels &ofeat_grad16_best_kernels() noexcept {
  return tw_grad16::targets().chosen(ofeat_grad16_plain_kernels());
}

#endif  // HWY_ONCE
