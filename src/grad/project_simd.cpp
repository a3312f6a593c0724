// The vector projection of the gradient feature. Lanes are output rows: a
// gather takes element n of as many rows as there are lanes, so each lane's
// sum runs over n = 0..391 in order, as the plain loop's does. The product
// of two single-precision values is exact in double precision, so the
// multiply and add give the plain sums bit for bit.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "grad/project_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/simd_targets.h"
#include "grad/contour.h"
#include "grad/project_simd.h"

HWY_BEFORE_NAMESPACE();
namespace tw_grad_project {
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

}  // namespace HWY_NAMESPACE
}  // namespace tw_grad_project
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace tw_grad_project {
HWY_EXPORT(Project);

namespace {

struct target_table {
  int64_t targets[64];
  ograd_project_fn project[64];
  int count = 0;
};

// The compiled-in targets this processor runs, best (lowest bit) first.
const target_table &targets() noexcept {
  static const target_table table = [] {
    target_table t{};
    for (int64_t bits = tw::simd_usable_targets(); bits != 0; bits &= bits - 1) {
      const int64_t target = bits & -bits;
      const ograd_project_fn f = HWY_DISPATCH_TABLE(Project)[tw::simd_table_index(target)];
      if (f == nullptr) continue;
      t.targets[t.count] = target;
      t.project[t.count++] = f;
    }
    return t;
  }();
  return table;
}

// The forced target, or `unforced` for the best one.
constexpr int unforced = -2;
std::atomic<int> forced{unforced};

}  // namespace
}  // namespace tw_grad_project

int ograd_simd_target_count() noexcept { return tw_grad_project::targets().count; }

const char *ograd_simd_target_name(int index) noexcept {
  const auto &t = tw_grad_project::targets();
  return index >= 0 && index < t.count ? hwy::TargetName(t.targets[index]) : "plain";
}

ograd_project_fn ograd_project_target(int index) noexcept {
  const auto &t = tw_grad_project::targets();
  return index >= 0 && index < t.count ? t.project[index] : ograd_project;
}

ograd_project_fn ograd_project_current() noexcept {
  const int f = tw_grad_project::forced.load(std::memory_order_relaxed);
  return ograd_project_target(f == tw_grad_project::unforced ? 0 : f);
}

void ograd_force_target(int index) noexcept {
  tw_grad_project::forced.store(index, std::memory_order_relaxed);
}

#endif  // HWY_ONCE
