// The vector kernels of the gradient method. Lanes are outputs (rows of the
// projection, eigenvectors): a gather takes element n of as many of them as
// there are lanes, so each lane's sum runs over n in order, as the plain
// loop's does, with a separate multiply and add rounded as the plain ones.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "grad/grad_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/simd_targets.h"
#include "grad/contour.h"
#include "grad/grad_simd.h"

HWY_BEFORE_NAMESPACE();
namespace tw_grad_simd {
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

}  // namespace HWY_NAMESPACE
}  // namespace tw_grad_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace tw_grad_simd {
HWY_EXPORT(Project);
HWY_EXPORT(EigenDots);

namespace {

struct target_table {
  int64_t targets[64];
  ograd_kernels kernels[64];
  int count = 0;
};

// The compiled-in targets this processor runs, best (lowest bit) first.
const target_table &targets() noexcept {
  static const target_table table = [] {
    target_table t{};
    for (int64_t bits = tw::simd_usable_targets(); bits != 0; bits &= bits - 1) {
      const int64_t target = bits & -bits;
      const size_t index = tw::simd_table_index(target);
      const ograd_kernels k{HWY_DISPATCH_TABLE(Project)[index], HWY_DISPATCH_TABLE(EigenDots)[index]};
      if (k.project == nullptr || k.eigen_dots == nullptr) continue;
      t.targets[t.count] = target;
      t.kernels[t.count++] = k;
    }
    return t;
  }();
  return table;
}

constexpr ograd_kernels plain{ograd_project, ograd_eigen_dots_plain};

// The forced target, or `unforced` for the best one.
constexpr int unforced = -2;
std::atomic<int> forced{unforced};

}  // namespace
}  // namespace tw_grad_simd

int ograd_simd_target_count() noexcept { return tw_grad_simd::targets().count; }

const char *ograd_simd_target_name(int index) noexcept {
  const auto &t = tw_grad_simd::targets();
  return index >= 0 && index < t.count ? hwy::TargetName(t.targets[index]) : "plain";
}

const ograd_kernels &ograd_kernels_target(int index) noexcept {
  const auto &t = tw_grad_simd::targets();
  return index >= 0 && index < t.count ? t.kernels[index] : tw_grad_simd::plain;
}

const ograd_kernels &ograd_kernels_current() noexcept {
  const int f = tw_grad_simd::forced.load(std::memory_order_relaxed);
  return ograd_kernels_target(f == tw_grad_simd::unforced ? 0 : f);
}

void ograd_force_target(int index) noexcept {
  tw_grad_simd::forced.store(index, std::memory_order_relaxed);
}

void ograd_eigen_dots_plain(const float *vectors, const double *diff, double *dots) noexcept {
  for (int32_t e = 0; e < ograd_eigenpairs; ++e) {
    const float *v = vectors + static_cast<ptrdiff_t>(e) * ograd_eigen_stride;
    double dot = 0.0;
    for (int32_t i = 0; i < 128; ++i) dot += double{v[i]} * diff[i];
    dots[e] = dot;
  }
}

#endif  // HWY_ONCE
