// The vector kernels of the gradient method. Lanes are outputs (rows of the
// projection, eigenvectors): a gather takes element n of as many of them as
// there are lanes, so each lane's sum runs over n in order, as the plain
// loop's does, with a separate multiply and add rounded as the plain ones.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "rec/float_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/simd_targets.h"
#include "grad/contour.h"
#include "rec/float_simd.h"

HWY_BEFORE_NAMESPACE();
namespace tw_float_simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// At most eight lanes, so that four vectors of rows divide the 128 rows.
using D = hn::CappedTag<double, 8>;
using DF = hn::Rebind<float, D>;
using DI = hn::Rebind<int32_t, D>;

void Project(const float *matrix, const float *feature, float *out) {
  const D d;
  const DF df;
  const DI di;
  const size_t N = hn::Lanes(d);
  constexpr int32_t width = ograd_feature_size;
  // Lane l of a gather reads row l (width floats apart).
  const auto rows = hn::Mul(hn::Iota(di, 0), hn::Set(di, width));
  const ptrdiff_t vector_rows = static_cast<ptrdiff_t>(N) * width;
  // Four vectors of rows at a time: independent sums that hide the latency
  // of the additions.
  for (size_t i = 0; i + 4 * N <= ograd_projected_size; i += 4 * N) {
    const float *r0 = matrix + static_cast<ptrdiff_t>(i) * width;
    auto a0 = hn::Zero(d), a1 = hn::Zero(d), a2 = hn::Zero(d), a3 = hn::Zero(d);
    for (int32_t n = 0; n < width; ++n) {
      const auto f = hn::Set(d, static_cast<double>(feature[n]));
      const float *p = r0 + n;
      a0 = hn::Add(a0, hn::Mul(hn::PromoteTo(d, hn::GatherIndex(df, p, rows)), f));
      a1 = hn::Add(a1, hn::Mul(hn::PromoteTo(d, hn::GatherIndex(df, p + vector_rows, rows)), f));
      a2 = hn::Add(a2, hn::Mul(hn::PromoteTo(d, hn::GatherIndex(df, p + 2 * vector_rows, rows)), f));
      a3 = hn::Add(a3, hn::Mul(hn::PromoteTo(d, hn::GatherIndex(df, p + 3 * vector_rows, rows)), f));
    }
    hn::StoreU(hn::DemoteTo(df, a0), df, out + i);
    hn::StoreU(hn::DemoteTo(df, a1), df, out + i + N);
    hn::StoreU(hn::DemoteTo(df, a2), df, out + i + 2 * N);
    hn::StoreU(hn::DemoteTo(df, a3), df, out + i + 3 * N);
  }
}

// At most four lanes, so that the vectors divide the 20 eigenpairs.
using D4 = hn::CappedTag<double, 4>;
using DF4 = hn::Rebind<float, D4>;
using DI4 = hn::Rebind<int32_t, D4>;

void EigenDots(const float *vectors, const double *diff, double *dots) {
  const D4 d;
  const DF4 df;
  const DI4 di;
  const size_t N = hn::Lanes(d);
  constexpr int32_t length = 128;
  const auto pairs = hn::Mul(hn::Iota(di, 0), hn::Set(di, ograd_eigen_stride));
  const ptrdiff_t vector_pairs = static_cast<ptrdiff_t>(N) * ograd_eigen_stride;
  size_t e = 0;
  // Two vectors of eigenpairs at a time while they last, then one.
  for (; e + 2 * N <= ograd_eigenpairs; e += 2 * N) {
    const float *p0 = vectors + static_cast<ptrdiff_t>(e) * ograd_eigen_stride;
    auto a0 = hn::Zero(d), a1 = hn::Zero(d);
    for (int32_t i = 0; i < length; ++i) {
      const auto v = hn::Set(d, diff[i]);
      a0 = hn::Add(a0, hn::Mul(hn::PromoteTo(d, hn::GatherIndex(df, p0 + i, pairs)), v));
      a1 = hn::Add(a1, hn::Mul(hn::PromoteTo(d, hn::GatherIndex(df, p0 + vector_pairs + i, pairs)), v));
    }
    hn::StoreU(a0, d, dots + e);
    hn::StoreU(a1, d, dots + e + N);
  }
  for (; e + N <= ograd_eigenpairs; e += N) {
    const float *p0 = vectors + static_cast<ptrdiff_t>(e) * ograd_eigen_stride;
    auto a0 = hn::Zero(d);
    for (int32_t i = 0; i < length; ++i)
      a0 = hn::Add(a0, hn::Mul(hn::PromoteTo(d, hn::GatherIndex(df, p0 + i, pairs)), hn::Set(d, diff[i])));
    hn::StoreU(a0, d, dots + e);
  }
}

// Axes taken four at a time, each with its sum and its sum of magnitudes;
// the differences are formed again for every group.
void LogSums(const float *x, const float *m, const float *axes, int32_t B, int32_t P, double *s_out,
             double *v, double *w) {
  const D d;
  const DF df;
  const size_t N = hn::Lanes(d);
  const size_t n = static_cast<size_t>(P), full = n - n % N;
  auto difference = [&](size_t i) {
    return hn::Sub(hn::PromoteTo(d, hn::LoadU(df, x + i)), hn::PromoteTo(d, hn::LoadU(df, m + i)));
  };
  auto total = [&](auto sum) { return hn::GetLane(hn::SumOfLanes(d, sum)); };
  auto s = hn::Zero(d);
  for (size_t i = 0; i < full; i += N) {
    const auto di = difference(i);
    s = hn::Add(s, hn::Mul(di, di));
  }
  double s_total = total(s);
  for (size_t i = full; i < n; ++i) {
    const double di = double{x[i]} - double{m[i]};
    s_total += di * di;
  }
  *s_out = s_total;
  for (int32_t k0 = 0; k0 < B; k0 += 4) {
    // A group short of four repeats its first axis and drops those sums.
    const float *a[4];
    for (int32_t t = 0; t < 4; ++t)
      a[t] = axes + static_cast<ptrdiff_t>(k0 + t < B ? k0 + t : k0) * P;
    auto v0 = hn::Zero(d), v1 = hn::Zero(d), v2 = hn::Zero(d), v3 = hn::Zero(d);
    auto w0 = hn::Zero(d), w1 = hn::Zero(d), w2 = hn::Zero(d), w3 = hn::Zero(d);
    for (size_t i = 0; i < full; i += N) {
      const auto di = difference(i);
      const auto p0 = hn::Mul(di, hn::PromoteTo(d, hn::LoadU(df, a[0] + i)));
      const auto p1 = hn::Mul(di, hn::PromoteTo(d, hn::LoadU(df, a[1] + i)));
      const auto p2 = hn::Mul(di, hn::PromoteTo(d, hn::LoadU(df, a[2] + i)));
      const auto p3 = hn::Mul(di, hn::PromoteTo(d, hn::LoadU(df, a[3] + i)));
      v0 = hn::Add(v0, p0);
      v1 = hn::Add(v1, p1);
      v2 = hn::Add(v2, p2);
      v3 = hn::Add(v3, p3);
      w0 = hn::Add(w0, hn::Abs(p0));
      w1 = hn::Add(w1, hn::Abs(p1));
      w2 = hn::Add(w2, hn::Abs(p2));
      w3 = hn::Add(w3, hn::Abs(p3));
    }
    double vs[4] = {total(v0), total(v1), total(v2), total(v3)};
    double ws[4] = {total(w0), total(w1), total(w2), total(w3)};
    for (size_t i = full; i < n; ++i) {
      const double di = double{x[i]} - double{m[i]};
      for (int t = 0; t < 4; ++t) {
        const double p = di * double{a[t][i]};
        vs[t] += p;
        ws[t] += p < 0 ? -p : p;
      }
    }
    for (int32_t t = 0; t < 4 && k0 + t < B; ++t) {
      v[k0 + t] = vs[t];
      w[k0 + t] = ws[t];
    }
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace tw_float_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace tw_float_simd {
HWY_EXPORT(Project);
HWY_EXPORT(EigenDots);
HWY_EXPORT(LogSums);

namespace {

struct target_table {
  int64_t targets[64];
  orec_float_kernels kernels[64];
  int count = 0;
};

// The compiled-in targets this processor runs, best (lowest bit) first.
const target_table &targets() noexcept {
  static const target_table table = [] {
    target_table t{};
    for (int64_t bits = tw::simd_usable_targets(); bits != 0; bits &= bits - 1) {
      const int64_t target = bits & -bits;
      const size_t index = tw::simd_table_index(target);
      const orec_float_kernels k{HWY_DISPATCH_TABLE(Project)[index], HWY_DISPATCH_TABLE(EigenDots)[index],
                                 HWY_DISPATCH_TABLE(LogSums)[index]};
      if (k.project == nullptr || k.eigen_dots == nullptr || k.log_sums == nullptr) continue;
      t.targets[t.count] = target;
      t.kernels[t.count++] = k;
    }
    return t;
  }();
  return table;
}

constexpr orec_float_kernels plain{ograd_project, ograd_eigen_dots_plain, orec_log_sums_plain};

// The forced target, or `unforced` for the best one.
constexpr int unforced = -2;
std::atomic<int> forced{unforced};

}  // namespace
}  // namespace tw_float_simd

int orec_float_target_count() noexcept { return tw_float_simd::targets().count; }

const char *orec_float_target_name(int index) noexcept {
  const auto &t = tw_float_simd::targets();
  return index >= 0 && index < t.count ? hwy::TargetName(t.targets[index]) : "plain";
}

const orec_float_kernels &orec_float_kernels_target(int index) noexcept {
  const auto &t = tw_float_simd::targets();
  return index >= 0 && index < t.count ? t.kernels[index] : tw_float_simd::plain;
}

const orec_float_kernels &orec_float_kernels_current() noexcept {
  const int f = tw_float_simd::forced.load(std::memory_order_relaxed);
  return orec_float_kernels_target(f == tw_float_simd::unforced ? 0 : f);
}

void orec_float_force_target(int index) noexcept {
  tw_float_simd::forced.store(index, std::memory_order_relaxed);
}

void ograd_eigen_dots_plain(const float *vectors, const double *diff, double *dots) noexcept {
  for (int32_t e = 0; e < ograd_eigenpairs; ++e) {
    const float *v = vectors + static_cast<ptrdiff_t>(e) * ograd_eigen_stride;
    double dot = 0.0;
    for (int32_t i = 0; i < 128; ++i) dot += double{v[i]} * diff[i];
    dots[e] = dot;
  }
}

void orec_log_sums_plain(const float *x, const float *m, const float *axes, int32_t B, int32_t P,
                         double *s, double *v, double *w) noexcept {
  double total = 0.0;
  for (int32_t i = 0; i < P; ++i) {
    const double di = double{x[i]} - double{m[i]};
    total += di * di;
  }
  *s = total;
  for (int32_t k = 0; k < B; ++k) {
    const float *a = axes + static_cast<ptrdiff_t>(k) * P;
    double sum = 0.0, magnitude = 0.0;
    for (int32_t i = 0; i < P; ++i) {
      const double p = (double{x[i]} - double{m[i]}) * double{a[i]};
      sum += p;
      magnitude += p < 0 ? -p : p;
    }
    v[k] = sum;
    w[k] = magnitude;
  }
}

#endif  // HWY_ONCE
