// The vector kernels of the floating-point methods. In the gradient
// kernels lanes are outputs (rows of the projection, eigenvectors, class
// scores), so that each lane's sum runs over its terms in order, as the
// plain loop's does, with a separate multiply and add rounded as the plain
// ones: the projection and the eigenvectors are read from the dictionary's
// copies laid out that way, the class means transposed four rows at a
// time. The sums of '#' are estimates in any order.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "rec/float_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/simd_targets.h"
#include "grad/contour.h"
#include "rec/float_simd.h"

HWY_BEFORE_NAMESPACE();
namespace tw_float_simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Full vectors of doubles, at most eight lanes.
using D = hn::CappedTag<double, 8>;
using DF = hn::Rebind<float, D>;

#if HWY_TARGET == HWY_SCALAR

void Project(const float *columns, const uint8_t *kept, const float *feature, float *out) {
  ograd_project_columns_plain(columns, kept, feature, out);
}
void EigenDots(int32_t count, const float *const *vectors, const double *diffs, double *dots) {
  ograd_eigen_dots_plain(count, vectors, diffs, dots);
}
void ClassScores(const float *means, ptrdiff_t stride, int32_t count, const double *first,
                 const float *feature, double *scores) {
  ograd_class_scores_plain(means, stride, count, first, feature, scores);
}
void Density(const float *h, const float *v, int32_t count, float *density) {
  ograd_density_plain(h, v, count, density);
}

#else

using F4 = hn::FixedTag<float, 4>;
using D2 = hn::FixedTag<double, 2>;

// The four columns of a block of four rows of four elements (rows r0 ..
// r3, each 128-bit part of a vector a block of its own): lane r of column
// j is row r, element j.
template <class DF4, class V>
HWY_INLINE void Transpose4(DF4 df, V r0, V r1, V r2, V r3, V &c0, V &c1, V &c2, V &c3) {
  const hn::Repartition<uint64_t, DF4> du;
  const auto t0 = hn::BitCast(du, hn::InterleaveLower(df, r0, r1));
  const auto t1 = hn::BitCast(du, hn::InterleaveLower(df, r2, r3));
  const auto t2 = hn::BitCast(du, hn::InterleaveUpper(df, r0, r1));
  const auto t3 = hn::BitCast(du, hn::InterleaveUpper(df, r2, r3));
  c0 = hn::BitCast(df, hn::InterleaveLower(du, t0, t1));
  c1 = hn::BitCast(df, hn::InterleaveUpper(du, t0, t1));
  c2 = hn::BitCast(df, hn::InterleaveLower(du, t2, t3));
  c3 = hn::BitCast(df, hn::InterleaveUpper(du, t2, t3));
}

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
// RowDots (below) with eight rows to a vector of doubles: rows k and k + 4
// of a block of eight share a 256-bit vector, so one transposition serves
// eight rows; an odd group of four goes as RowDots takes it.
template <int G, class Value>
HWY_INLINE void RowDots8(const float *rows, ptrdiff_t stride, int32_t length, const Value *values,
                         const double *init, double *sums) {
  constexpr int P = G / 2;
  constexpr bool odd = G % 2 != 0;
  const hn::FixedTag<float, 4> f4;
  const hn::FixedTag<float, 8> f8;
  const hn::FixedTag<double, 4> d4;
  const hn::FixedTag<double, 8> d8;
  auto start8 = [&](int k) { return init != nullptr && k < P ? hn::LoadU(d8, init + 8 * k) : hn::Zero(d8); };
  auto q0 = start8(0), q1 = start8(1), q2 = start8(2), q3 = start8(3);
  auto last = init != nullptr && odd ? hn::LoadU(d4, init + 8 * P) : hn::Zero(d4);
  // Adds the four elements at i of the rows from p on to sum, lane by lane.
  auto add = [&](auto dd, auto &sum, const auto &c0, const auto &c1, const auto &c2, const auto &c3,
                 const double *v) {
    sum = hn::Add(sum, hn::Mul(hn::PromoteTo(dd, c0), hn::Set(dd, v[0])));
    sum = hn::Add(sum, hn::Mul(hn::PromoteTo(dd, c1), hn::Set(dd, v[1])));
    sum = hn::Add(sum, hn::Mul(hn::PromoteTo(dd, c2), hn::Set(dd, v[2])));
    sum = hn::Add(sum, hn::Mul(hn::PromoteTo(dd, c3), hn::Set(dd, v[3])));
  };
  auto eight = [&](auto &sum, const float *p, const double *v) {
    auto row = [&](int k) {
      return hn::Combine(f8, hn::LoadU(f4, p + (k + 4) * stride), hn::LoadU(f4, p + k * stride));
    };
    auto c0 = hn::Zero(f8), c1 = c0, c2 = c0, c3 = c0;
    Transpose4(f8, row(0), row(1), row(2), row(3), c0, c1, c2, c3);
    add(d8, sum, c0, c1, c2, c3, v);
  };
  auto four = [&](auto &sum, const float *p, const double *v) {
    auto c0 = hn::Zero(f4), c1 = c0, c2 = c0, c3 = c0;
    Transpose4(f4, hn::LoadU(f4, p), hn::LoadU(f4, p + stride), hn::LoadU(f4, p + 2 * stride),
               hn::LoadU(f4, p + 3 * stride), c0, c1, c2, c3);
    add(d4, sum, c0, c1, c2, c3, v);
  };
  const ptrdiff_t block = 8 * stride;
  for (int32_t i = 0; i < length; i += 4) {
    const double v[4] = {static_cast<double>(values[i]), static_cast<double>(values[i + 1]),
                         static_cast<double>(values[i + 2]), static_cast<double>(values[i + 3])};
    if constexpr (P > 0) eight(q0, rows + i, v);
    if constexpr (P > 1) eight(q1, rows + block + i, v);
    if constexpr (P > 2) eight(q2, rows + 2 * block + i, v);
    if constexpr (P > 3) eight(q3, rows + 3 * block + i, v);
    if constexpr (odd) four(last, rows + P * block + i, v);
  }
  if constexpr (P > 0) hn::StoreU(q0, d8, sums);
  if constexpr (P > 1) hn::StoreU(q1, d8, sums + 8);
  if constexpr (P > 2) hn::StoreU(q2, d8, sums + 16);
  if constexpr (P > 3) hn::StoreU(q3, d8, sums + 24);
  if constexpr (odd) hn::StoreU(last, d4, sums + 8 * P);
}
#endif

// Sums over i < length of row[r][i] x values[i] for the 4 G rows r from
// `rows` on (`stride` floats apart), each sum starting at init[r] (0 when
// init is null) and adding in the order of i, into sums[0 .. 4 G). Four
// elements of four rows at a time are loaded and transposed, so that a lane
// follows one row; no gathers. The G groups of four rows keep G independent
// chains of additions in flight. length is a multiple of 4.
template <int G, class Value>
HWY_INLINE void RowDots(const float *rows, ptrdiff_t stride, int32_t length, const Value *values,
                        const double *init, double *sums) {
  static_assert(G >= 1 && G <= 8, "one to eight groups of four rows");
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  if constexpr (G >= 2) {
    RowDots8<G>(rows, stride, length, values, init, sums);
    return;
  }
#endif
  const F4 f4;
  // The columns of the four rows at p: lane r of column j is row r, element j.
  auto columns = [&](const float *p, auto &c0, auto &c1, auto &c2, auto &c3) {
    Transpose4(f4, hn::LoadU(f4, p), hn::LoadU(f4, p + stride), hn::LoadU(f4, p + 2 * stride),
               hn::LoadU(f4, p + 3 * stride), c0, c1, c2, c3);
  };
  const ptrdiff_t group_step = 4 * stride;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
  // Four rows to a vector of doubles: the same products and sums, lane by
  // lane, with half the operations.
  const hn::FixedTag<double, 4> d4;
  auto start = [&](int k) { return init != nullptr && k < G ? hn::LoadU(d4, init + 4 * k) : hn::Zero(d4); };
  auto s0 = start(0), s1 = start(1), s2 = start(2), s3 = start(3);
  auto s4 = start(4), s5 = start(5), s6 = start(6), s7 = start(7);
  auto group = [&](auto &sum, const float *p, const double *v) {
    auto c0 = hn::Zero(f4), c1 = c0, c2 = c0, c3 = c0;
    columns(p, c0, c1, c2, c3);
    sum = hn::Add(sum, hn::Mul(hn::PromoteTo(d4, c0), hn::Set(d4, v[0])));
    sum = hn::Add(sum, hn::Mul(hn::PromoteTo(d4, c1), hn::Set(d4, v[1])));
    sum = hn::Add(sum, hn::Mul(hn::PromoteTo(d4, c2), hn::Set(d4, v[2])));
    sum = hn::Add(sum, hn::Mul(hn::PromoteTo(d4, c3), hn::Set(d4, v[3])));
  };
  auto store = [&](const auto &sum, double *out) { hn::StoreU(sum, d4, out); };
#else
  const D2 d2;
  const hn::Half<F4> f2;
  auto start = [&](int k, int half) {
    return init != nullptr && k < G ? hn::LoadU(d2, init + 4 * k + 2 * half) : hn::Zero(d2);
  };
  auto s0 = start(0, 0), s1 = start(1, 0), s2 = start(2, 0), s3 = start(3, 0);
  auto s4 = start(4, 0), s5 = start(5, 0), s6 = start(6, 0), s7 = start(7, 0);
  auto u0 = start(0, 1), u1 = start(1, 1), u2 = start(2, 1), u3 = start(3, 1);
  auto u4 = start(4, 1), u5 = start(5, 1), u6 = start(6, 1), u7 = start(7, 1);
  // Rows 0 and 1 of the group in `sum`, rows 2 and 3 in `upper`.
  auto group2 = [&](auto &sum, auto &upper, const float *p, const double *v) {
    auto c0 = hn::Zero(f4), c1 = c0, c2 = c0, c3 = c0;
    columns(p, c0, c1, c2, c3);
    auto add = [&](const auto &c, double value) {
      const auto w = hn::Set(d2, value);
      sum = hn::Add(sum, hn::Mul(hn::PromoteTo(d2, hn::LowerHalf(f2, c)), w));
      upper = hn::Add(upper, hn::Mul(hn::PromoteTo(d2, hn::UpperHalf(f2, c)), w));
    };
    add(c0, v[0]);
    add(c1, v[1]);
    add(c2, v[2]);
    add(c3, v[3]);
  };
  auto store2 = [&](const auto &sum, const auto &upper, double *out) {
    hn::StoreU(sum, d2, out);
    hn::StoreU(upper, d2, out + 2);
  };
#define TW_ROW_GROUP(k) group2(s##k, u##k, rows + (k) * group_step + i, v)
#define TW_ROW_STORE(k) store2(s##k, u##k, sums + 4 * (k))
#endif
#ifndef TW_ROW_GROUP
#define TW_ROW_GROUP(k) group(s##k, rows + (k) * group_step + i, v)
#define TW_ROW_STORE(k) store(s##k, sums + 4 * (k))
#endif
  // OP for every group k < G (the accumulators are separate variables, not
  // an array, which the scalable targets' vectors cannot form).
#define TW_EACH_GROUP(OP)        \
  OP(0);                         \
  if constexpr (G > 1) OP(1);    \
  if constexpr (G > 2) OP(2);    \
  if constexpr (G > 3) OP(3);    \
  if constexpr (G > 4) OP(4);    \
  if constexpr (G > 5) OP(5);    \
  if constexpr (G > 6) OP(6);    \
  if constexpr (G > 7) OP(7)
  for (int32_t i = 0; i < length; i += 4) {
    const double v[4] = {static_cast<double>(values[i]), static_cast<double>(values[i + 1]),
                         static_cast<double>(values[i + 2]), static_cast<double>(values[i + 3])};
    TW_EACH_GROUP(TW_ROW_GROUP);
  }
  TW_EACH_GROUP(TW_ROW_STORE);
#undef TW_EACH_GROUP
#undef TW_ROW_GROUP
#undef TW_ROW_STORE
}

// Lanes are rows: each column of nonzero feature adds its products to
// eight vectors of rows at a time, so that every row's sum runs over the
// columns in order and eight chains of additions are in flight.
void Project(const float *columns, const uint8_t *kept, const float *feature, float *out) {
  const D d;
  const DF df;
  const size_t N = hn::Lanes(d);
  constexpr size_t rows = ograd_projected_size;
  int32_t used[ograd_feature_size];
  HWY_ALIGN double sums[rows];
  int32_t count = 0;
  for (int32_t n = 0; n < ograd_feature_size; ++n)
    if (feature[n] != 0.0f || kept[n] != 0) used[count++] = n;
  size_t r = 0;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  // Thirty-two vector registers: all 128 rows in one pass over the columns.
  if (16 * N == rows) {
    auto a0 = hn::Zero(d), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    auto b0 = a0, b1 = a0, b2 = a0, b3 = a0, b4 = a0, b5 = a0, b6 = a0, b7 = a0;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t n = used[k];
      const float *col = columns + static_cast<size_t>(n) * rows;
      const auto w = hn::Set(d, static_cast<double>(feature[n]));
      auto add = [&](auto &sum, size_t at) {
        sum = hn::Add(sum, hn::Mul(hn::PromoteTo(d, hn::LoadU(df, col + at * N)), w));
      };
      add(a0, 0), add(a1, 1), add(a2, 2), add(a3, 3), add(a4, 4), add(a5, 5), add(a6, 6), add(a7, 7);
      add(b0, 8), add(b1, 9), add(b2, 10), add(b3, 11), add(b4, 12), add(b5, 13), add(b6, 14), add(b7, 15);
    }
    auto put = [&](const auto &sum, size_t at) { hn::StoreU(sum, d, sums + at * N); };
    put(a0, 0), put(a1, 1), put(a2, 2), put(a3, 3), put(a4, 4), put(a5, 5), put(a6, 6), put(a7, 7);
    put(b0, 8), put(b1, 9), put(b2, 10), put(b3, 11), put(b4, 12), put(b5, 13), put(b6, 14), put(b7, 15);
    r = rows;
  }
#endif
  for (; r + 8 * N <= rows; r += 8 * N) {
    auto a0 = hn::Zero(d), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t n = used[k];
      const float *col = columns + static_cast<size_t>(n) * rows + r;
      const auto w = hn::Set(d, static_cast<double>(feature[n]));
      a0 = hn::Add(a0, hn::Mul(hn::PromoteTo(d, hn::LoadU(df, col)), w));
      a1 = hn::Add(a1, hn::Mul(hn::PromoteTo(d, hn::LoadU(df, col + N)), w));
      a2 = hn::Add(a2, hn::Mul(hn::PromoteTo(d, hn::LoadU(df, col + 2 * N)), w));
      a3 = hn::Add(a3, hn::Mul(hn::PromoteTo(d, hn::LoadU(df, col + 3 * N)), w));
      a4 = hn::Add(a4, hn::Mul(hn::PromoteTo(d, hn::LoadU(df, col + 4 * N)), w));
      a5 = hn::Add(a5, hn::Mul(hn::PromoteTo(d, hn::LoadU(df, col + 5 * N)), w));
      a6 = hn::Add(a6, hn::Mul(hn::PromoteTo(d, hn::LoadU(df, col + 6 * N)), w));
      a7 = hn::Add(a7, hn::Mul(hn::PromoteTo(d, hn::LoadU(df, col + 7 * N)), w));
    }
    hn::StoreU(a0, d, sums + r);
    hn::StoreU(a1, d, sums + r + N);
    hn::StoreU(a2, d, sums + r + 2 * N);
    hn::StoreU(a3, d, sums + r + 3 * N);
    hn::StoreU(a4, d, sums + r + 4 * N);
    hn::StoreU(a5, d, sums + r + 5 * N);
    hn::StoreU(a6, d, sums + r + 6 * N);
    hn::StoreU(a7, d, sums + r + 7 * N);
  }
  for (; r + N <= rows; r += N) {
    auto a = hn::Zero(d);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t n = used[k];
      a = hn::Add(a, hn::Mul(hn::PromoteTo(d, hn::LoadU(df, columns + static_cast<size_t>(n) * rows + r)),
                             hn::Set(d, static_cast<double>(feature[n]))));
    }
    hn::StoreU(a, d, sums + r);
  }
  for (; r < rows; ++r) {
    double sum = 0.0;
    for (int32_t k = 0; k < count; ++k)
      sum += double{columns[static_cast<size_t>(used[k]) * rows + r]} * double{feature[used[k]]};
    sums[r] = sum;
  }
  // Rounded one by one: the emulated targets' conversion of whole vectors
  // saturates where a sum exceeds the float range.
  for (r = 0; r < rows; ++r) out[r] = static_cast<float>(sums[r]);
}

// Lanes are eigenvectors: component i of a class's twenty vectors lies side
// by side in the copy by component, so each lane adds its products over i
// in order. Two classes at a time keep two sets of chains in flight.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
// Eight, eight and four vectors to the three accumulators of a class.
template <bool Two>
HWY_INLINE void EigenClasses(const float *a, const double *da, const float *b, const double *db,
                             double *out_a, double *out_b) {
  static_assert(ograd_eigenpairs == 20);
  const hn::FixedTag<double, 8> d8;
  const hn::FixedTag<double, 4> d4;
  const hn::Rebind<float, decltype(d8)> f8;
  const hn::Rebind<float, decltype(d4)> f4;
  auto a0 = hn::Zero(d8), a1 = a0, b0 = a0, b1 = a0;
  auto a2 = hn::Zero(d4), b2 = a2;
  // Component i of one class times its difference into its three sums.
  auto three = [&](auto &s0, auto &s1, auto &s2, const float *p, double value) {
    const auto w8 = hn::Set(d8, value);
    const auto w4 = hn::Set(d4, value);
    s0 = hn::Add(s0, hn::Mul(hn::PromoteTo(d8, hn::LoadU(f8, p)), w8));
    s1 = hn::Add(s1, hn::Mul(hn::PromoteTo(d8, hn::LoadU(f8, p + 8)), w8));
    s2 = hn::Add(s2, hn::Mul(hn::PromoteTo(d4, hn::LoadU(f4, p + 16)), w4));
  };
  for (size_t i = 0; i < 128; ++i) {
    three(a0, a1, a2, a + i * ograd_eigenpairs, da[i]);
    if constexpr (Two) three(b0, b1, b2, b + i * ograd_eigenpairs, db[i]);
  }
  hn::StoreU(a0, d8, out_a);
  hn::StoreU(a1, d8, out_a + 8);
  hn::StoreU(a2, d4, out_a + 16);
  if constexpr (Two) {
    hn::StoreU(b0, d8, out_b);
    hn::StoreU(b1, d8, out_b + 8);
    hn::StoreU(b2, d4, out_b + 16);
  }
}
#else
// Five vectors of at most four lanes to a class, in as many passes as the
// twenty lanes need.
template <bool Two>
HWY_INLINE void EigenClasses(const float *a, const double *da, const float *b, const double *db,
                             double *out_a, double *out_b) {
  const hn::CappedTag<double, 4> d;
  const hn::Rebind<float, decltype(d)> df;
  const size_t N = hn::Lanes(d);
  static_assert(ograd_eigenpairs == 20);
  for (size_t e0 = 0; e0 < ograd_eigenpairs; e0 += 5 * N) {
    auto a0 = hn::Zero(d), a1 = a0, a2 = a0, a3 = a0, a4 = a0;
    auto b0 = a0, b1 = a0, b2 = a0, b3 = a0, b4 = a0;
    // Component i of one class times its difference into five sums.
    auto five = [&](auto &s0, auto &s1, auto &s2, auto &s3, auto &s4, const float *p, double value) {
      const auto w = hn::Set(d, value);
      auto add = [&](auto &sum, size_t at) {
        sum = hn::Add(sum, hn::Mul(hn::PromoteTo(d, hn::LoadU(df, p + at * N)), w));
      };
      add(s0, 0), add(s1, 1), add(s2, 2), add(s3, 3), add(s4, 4);
    };
    for (size_t i = 0; i < 128; ++i) {
      five(a0, a1, a2, a3, a4, a + i * ograd_eigenpairs + e0, da[i]);
      if constexpr (Two) five(b0, b1, b2, b3, b4, b + i * ograd_eigenpairs + e0, db[i]);
    }
    auto store = [&](double *out, const auto &s0, const auto &s1, const auto &s2, const auto &s3,
                     const auto &s4) {
      hn::StoreU(s0, d, out + e0);
      hn::StoreU(s1, d, out + e0 + N);
      hn::StoreU(s2, d, out + e0 + 2 * N);
      hn::StoreU(s3, d, out + e0 + 3 * N);
      hn::StoreU(s4, d, out + e0 + 4 * N);
    };
    store(out_a, a0, a1, a2, a3, a4);
    if constexpr (Two) store(out_b, b0, b1, b2, b3, b4);
  }
}
#endif

void EigenDots(int32_t count, const float *const *vectors, const double *diffs, double *dots) {
  int32_t k = 0;
  for (; k + 2 <= count; k += 2)
    EigenClasses<true>(vectors[k], diffs + k * 128, vectors[k + 1], diffs + (k + 1) * 128,
                       dots + k * ograd_eigenpairs, dots + (k + 1) * ograd_eigenpairs);
  if (k < count)
    EigenClasses<false>(vectors[k], diffs + k * 128, nullptr, nullptr, dots + k * ograd_eigenpairs, nullptr);
}

// Eight, then one group of four classes at a time; the last few classes
// as the plain routine does them.
void ClassScores(const float *means, ptrdiff_t stride, int32_t count, const double *first,
                 const float *feature, double *scores) {
  int32_t c = 0;
  for (; c + 32 <= count; c += 32)
    RowDots<8>(means + c * stride, stride, ograd_projected_size, feature, first + c, scores + c);
  for (; c + 4 <= count; c += 4)
    RowDots<1>(means + c * stride, stride, ograd_projected_size, feature, first + c, scores + c);
  if (c < count)
    ograd_class_scores_plain(means + c * stride, stride, count - c, first + c, feature, scores + c);
}

// Spacings are never negative, and a correctly rounded quotient does not
// grow with its divisor, so the larger of W / h and W / v is W divided by
// the smaller spacing: one division. It is taken in single precision: a
// quotient of two floats rounded to double and then to float is the
// correctly rounded float quotient (53 >= 2 x 24 + 2). The sum h + v is
// compared in double precision, as it is defined.
void Density(const float *h, const float *v, int32_t count, float *density) {
  const D d;
  const DF df;
  const hn::RebindToUnsigned<D> du64;
  const hn::Rebind<uint32_t, D> du32;
  const size_t N = hn::Lanes(d);
  const auto w = hn::Set(df, 64.0f);
  const auto limit = hn::Set(d, 6.0 * 64.0);
  size_t i = 0;
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  for (; i + N <= n; i += N) {
    const auto hf = hn::LoadU(df, h + i), vf = hn::LoadU(df, v + i);
    const auto q = hn::Div(w, hn::Min(hf, vf));
    const auto below = hn::Lt(hn::Add(hn::PromoteTo(d, hf), hn::PromoteTo(d, vf)), limit);
    // The 64-bit mask lanes narrowed to 32 bits, in order.
    const auto keep = hn::BitCast(df, hn::TruncateTo(du32, hn::BitCast(du64, hn::VecFromMask(d, below))));
    hn::StoreU(hn::And(q, keep), df, density + i);
  }
  if (i < n) ograd_density_plain(h + i, v + i, static_cast<int32_t>(n - i), density + i);
}

#endif


// Lanes are planes: the pooled histogram is transposed so that the eight
// planes of a cell lie side by side, and every lane adds the taps of its
// plane in the plain order.
void BlurDecimate(const float *pooled, float *feature) {
  const D d;
  const DF df;
  const size_t N = hn::Lanes(d);
  constexpr int32_t cells = ograd_cells * ograd_cells, side = ograd_blur_side;
  HWY_ALIGN float by_cell[cells * ograd_planes];
  for (int32_t c = 0; c < cells; ++c)
    for (int32_t k = 0; k < ograd_planes; ++k) by_cell[c * ograd_planes + k] = pooled[k * cells + c];
  HWY_ALIGN float lanes[ograd_planes];
  for (int32_t u = 0; u < side; ++u)
    for (int32_t w = 0; w < side; ++w) {
      for (size_t k0 = 0; k0 < ograd_planes; k0 += N) {
        auto sum = hn::Zero(d);
        ograd_blur_taps(u, w, [&](int32_t cell, double weight) {
          sum = hn::Add(sum, hn::Mul(hn::Set(d, weight),
                                     hn::PromoteTo(d, hn::LoadU(df, by_cell + cell * ograd_planes + k0))));
        });
        hn::StoreU(hn::DemoteTo(df, sum), df, lanes + k0);
      }
      for (int32_t k = 0; k < ograd_planes; ++k) feature[(k * side + u) * side + w] = lanes[k];
    }
}

// The differences are formed once per stretch of up to `chunk` components,
// with s; the axes then go `group` at a time, two accumulators each, so
// that twelve independent sums are in flight. Products are added with a
// single rounding where the target has it: the error bound of the callers
// holds for any order and either rounding.
void LogSums(const float *x, const float *m, const float *axes, int32_t B, int32_t P, double *s_out,
             double *v) {
  constexpr size_t chunk = 1024, group = 6, ahead = 512;
  const D d;
  const DF df;
  const size_t N = hn::Lanes(d);
  const size_t n = P > 0 ? static_cast<size_t>(P) : 0, axes_count = B > 0 ? static_cast<size_t>(B) : 0;
  auto total = [&](auto sum) { return hn::GetLane(hn::SumOfLanes(d, sum)); };
  // The axes come from the last level of cache: each stream is prefetched
  // `ahead` values on, into the next axes at the end of one, never past
  // the last.
  const float *const axes_end = axes + axes_count * n;
  HWY_ALIGN double diff[chunk];
  for (size_t k = 0; k < axes_count; ++k) v[k] = 0.0;
  double s_total = 0.0;
  for (size_t start = 0; start < n; start += chunk) {
    const size_t len = n - start < chunk ? n - start : chunk, full = len - len % N;
    const float *xs = x + start, *ms = m + start;
    auto s0 = hn::Zero(d), s1 = hn::Zero(d);
    size_t i = 0;
    for (; i + 2 * N <= full; i += 2 * N) {
      const auto d0 = hn::Sub(hn::PromoteTo(d, hn::LoadU(df, xs + i)), hn::PromoteTo(d, hn::LoadU(df, ms + i)));
      const auto d1 = hn::Sub(hn::PromoteTo(d, hn::LoadU(df, xs + i + N)),
                              hn::PromoteTo(d, hn::LoadU(df, ms + i + N)));
      hn::Store(d0, d, diff + i);
      hn::Store(d1, d, diff + i + N);
      s0 = hn::MulAdd(d0, d0, s0);
      s1 = hn::MulAdd(d1, d1, s1);
    }
    for (; i < full; i += N) {
      const auto d0 = hn::Sub(hn::PromoteTo(d, hn::LoadU(df, xs + i)), hn::PromoteTo(d, hn::LoadU(df, ms + i)));
      hn::Store(d0, d, diff + i);
      s0 = hn::MulAdd(d0, d0, s0);
    }
    s_total += total(hn::Add(s0, s1));
    for (; i < len; ++i) {
      diff[i] = double{xs[i]} - double{ms[i]};
      s_total += diff[i] * diff[i];
    }
    for (size_t k0 = 0; k0 < axes_count; k0 += group) {
      // A group short of `group` axes repeats its first axis and drops those sums.
      const float *a[group];
      for (size_t t = 0; t < group; ++t)
        a[t] = axes + (k0 + t < axes_count ? k0 + t : k0) * n + start;
      auto a0 = hn::Zero(d), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0;
      auto b0 = a0, b1 = a0, b2 = a0, b3 = a0, b4 = a0, b5 = a0;
      // The differences e at `at` times the six axes, into x0 .. x5.
      auto add_products = [&](const auto &e, size_t at, auto &x0, auto &x1, auto &x2, auto &x3,
                              auto &x4, auto &x5) {
        auto axis = [&](size_t t) { return hn::PromoteTo(d, hn::LoadU(df, a[t] + at)); };
        x0 = hn::MulAdd(e, axis(0), x0);
        x1 = hn::MulAdd(e, axis(1), x1);
        x2 = hn::MulAdd(e, axis(2), x2);
        x3 = hn::MulAdd(e, axis(3), x3);
        x4 = hn::MulAdd(e, axis(4), x4);
        x5 = hn::MulAdd(e, axis(5), x5);
      };
      size_t j = 0;
      for (; j + 2 * N <= full; j += 2 * N) {
        for (size_t t = 0; t < group; ++t)
          if (a[t] + j + ahead < axes_end) hwy::Prefetch(a[t] + j + ahead);
        add_products(hn::Load(d, diff + j), j, a0, a1, a2, a3, a4, a5);
        add_products(hn::Load(d, diff + j + N), j + N, b0, b1, b2, b3, b4, b5);
      }
      for (; j < full; j += N) add_products(hn::Load(d, diff + j), j, a0, a1, a2, a3, a4, a5);
      double vs[group] = {total(hn::Add(a0, b0)), total(hn::Add(a1, b1)), total(hn::Add(a2, b2)),
                          total(hn::Add(a3, b3)), total(hn::Add(a4, b4)), total(hn::Add(a5, b5))};
      for (; j < len; ++j)
        for (size_t t = 0; t < group; ++t) vs[t] += diff[j] * double{a[t][j]};
      for (size_t t = 0; t < group && k0 + t < axes_count; ++t) v[k0 + t] += vs[t];
    }
  }
  *s_out = s_total;
}

}  // namespace HWY_NAMESPACE
}  // namespace tw_float_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace tw_float_simd {
HWY_EXPORT(Project);
HWY_EXPORT(EigenDots);
HWY_EXPORT(LogSums);
HWY_EXPORT(ClassScores);
HWY_EXPORT(BlurDecimate);
HWY_EXPORT(Density);

namespace {

// The compiled-in targets this processor runs, best (lowest bit) first.
const tw::SimdTargetTable<orec_float_kernels> &targets() noexcept {
  static const auto table =
      tw::simd_target_table<orec_float_kernels>([](size_t index, orec_float_kernels &k) {
        k = {HWY_DISPATCH_TABLE(Project)[index], HWY_DISPATCH_TABLE(EigenDots)[index],
             HWY_DISPATCH_TABLE(LogSums)[index], HWY_DISPATCH_TABLE(BlurDecimate)[index],
             HWY_DISPATCH_TABLE(ClassScores)[index], HWY_DISPATCH_TABLE(Density)[index]};
      });
  return table;
}

constexpr orec_float_kernels plain{ograd_project_columns_plain, ograd_eigen_dots_plain,
                                   orec_log_sums_plain, ograd_blur_decimate,
                                   ograd_class_scores_plain, ograd_density_plain};

}  // namespace
}  // namespace tw_float_simd

int orec_float_target_count() noexcept { return tw_float_simd::targets().count; }

const char *orec_float_target_name(int index) noexcept {
  return tw_float_simd::targets().name(index, "plain");
}

const orec_float_kernels &orec_float_kernels_target(int index) noexcept {
  return tw_float_simd::targets().at(index, tw_float_simd::plain);
}

const orec_float_kernels &orec_float_kernels_current() noexcept {
  return tw_float_simd::targets().chosen(tw_float_simd::plain);
}

void ograd_project_columns_plain(const float *columns, const uint8_t *kept, const float *feature,
                                 float *out) noexcept {
  for (int32_t i = 0; i < ograd_projected_size; ++i) {
    double sum = 0.0;
    for (int32_t n = 0; n < ograd_feature_size; ++n)
      if (feature[n] != 0.0f || kept[n] != 0)
        sum += double{columns[static_cast<size_t>(n) * ograd_projected_size + i]} * double{feature[n]};
    out[i] = static_cast<float>(sum);
  }
}

void ograd_class_scores_plain(const float *means, ptrdiff_t stride, int32_t count,
                              const double *first, const float *feature, double *scores) noexcept {
  for (int32_t c = 0; c < count; ++c) {
    const float *mean = means + c * stride;
    double score = first[c];
    for (int32_t i = 0; i < ograd_projected_size; ++i) score += double{feature[i]} * double{mean[i]};
    scores[c] = score;
  }
}

void ograd_density_plain(const float *h, const float *v, int32_t count, float *density) noexcept {
  constexpr double W = 64.0;
  for (int32_t i = 0; i < count; ++i) {
    const double hi = h[i], vi = v[i];
    const double qh = W / hi, qv = W / vi;
    density[i] = hi + vi < 6.0 * W ? static_cast<float>(qh > qv ? qh : qv) : 0.0f;
  }
}

void ograd_eigen_dots_plain(int32_t count, const float *const *vectors, const double *diffs,
                            double *dots) noexcept {
  for (int32_t k = 0; k < count; ++k)
    for (int32_t e = 0; e < ograd_eigenpairs; ++e) {
      double dot = 0.0;
      for (int32_t i = 0; i < 128; ++i)
        dot += double{vectors[k][i * ograd_eigenpairs + e]} * diffs[k * 128 + i];
      dots[k * ograd_eigenpairs + e] = dot;
    }
}

void orec_log_sums_plain(const float *x, const float *m, const float *axes, int32_t B, int32_t P,
                         double *s, double *v) noexcept {
  double total = 0.0;
  for (int32_t i = 0; i < P; ++i) {
    const double di = double{x[i]} - double{m[i]};
    total += di * di;
  }
  *s = total;
  for (int32_t k = 0; k < B; ++k) {
    const float *a = axes + static_cast<ptrdiff_t>(k) * P;
    double sum = 0.0;
    for (int32_t i = 0; i < P; ++i) sum += (double{x[i]} - double{m[i]}) * double{a[i]};
    v[k] = sum;
  }
}

#endif  // HWY_ONCE
