// The plain distance routines, the process-wide routine selections and the
// processor check that installs the fast routines.
#include "rec/distance.h"

#include <atomic>
#include <cstddef>

#include "common/simd_choice.h"
#include "rec/distance_math.h"
#include "rec/distance_routines.h"

int32_t orec_cityblock_plain(const int16_t *a, const int16_t *b, int32_t n) noexcept {
  uint32_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += orec_abs_diff(a[i], b[i]);
  return orec_cityblock_result(sum);
}

namespace {

// Writes the P differences a[i] - b[i] into work and returns the 32-bit sum
// of their squares.
uint32_t differences(const int16_t *a, const int16_t *b, int32_t P, int32_t *work) noexcept {
  uint32_t S = 0;
  for (int32_t i = 0; i < P; ++i) {
    const int32_t d = int32_t{a[i]} - int32_t{b[i]};
    work[i] = d;
    S += orec_mul32(d, d);
  }
  return S;
}

// v = sum over i of axis[i] * d[i], 32-bit.
uint32_t axis_dot(const int16_t *axis, const int32_t *d, int32_t P) noexcept {
  uint32_t v = 0;
  for (int32_t i = 0; i < P; ++i) v += orec_mul32(axis[i], d[i]);
  return v;
}

const int16_t *axis_of(const int16_t *axes, int32_t k, int32_t P) noexcept {
  return axes + static_cast<size_t>(k) * static_cast<size_t>(P);
}

}  // namespace

int32_t orec_weighted_plain(const int16_t *a, const int16_t *b, const int16_t *axes,
                            const int16_t *weights, int32_t B, int32_t P, int32_t *work) noexcept {
  const uint32_t S = differences(a, b, P, work);
  uint32_t A = 0;
  for (int32_t k = 0; k < B; ++k)
    A += orec_weighted_axis_term(axis_dot(axis_of(axes, k, P), work, P), weights[k]);
  return orec_weighted_result(S, A);
}

int32_t orec_projection_distance(const int16_t *a, const int16_t *b, const int16_t *axes, int32_t B,
                                 int32_t P, int32_t *work) noexcept {
  const uint32_t S = differences(a, b, P, work);
  uint32_t A = 0;
  for (int32_t k = 0; k < B; ++k) {
    const int32_t q = orec_axis_quotient(axis_dot(axis_of(axes, k, P), work, P));
    A += orec_mul32(q, q);
  }
  // |S / 1024| < 2^21 and |A / 1600| < 2^21: the difference cannot overflow.
  return static_cast<int32_t>(S) / 1024 - static_cast<int32_t>(A) / 1600;
}

// ---- Routine selection ------------------------------------------------------
//
// The processor check installs one set of routines (an atomic pointer, so a
// reader never mixes two sets); a forced choice (tw::simd_force) overrides
// it for as long as it is in force.

namespace {

constexpr orec_routines plain_set = {
    &orec_cityblock_plain, &orec_weighted_plain, &orec_project_plain,      &orec_coarse_plain,
    &orec_admit_plain,     &orec_relaxed_admit_plain, &orec_cut_off_plain,  &orec_first_minimum_plain, &orec_first_below_plain,
    &orec_rank_distinct_plain};

// The set the processor check installs: the best target that the SIMD
// library does not emulate (orec_simd_best says which), found once.
const orec_routines *fast_set() noexcept {
  static const orec_routines *const fast = [] {
    orec_cityblock_fn cityblock = nullptr;
    orec_weighted_fn weighted = nullptr;
    return orec_simd_best(&cityblock, &weighted) ? &orec_routines_target(0) : &plain_set;
  }();
  return fast;
}

std::atomic<const orec_routines *> checked_set{&plain_set};

}  // namespace

const orec_routines &orec_routines_current() noexcept {
  const int forced = tw::simd_forced();
  if (forced != tw::simd_best) return orec_routines_target(forced);
  return *checked_set.load(std::memory_order_acquire);
}

const orec_routines &orec_routines_plain() noexcept { return plain_set; }

orec_cityblock_fn orec_cityblock_current() noexcept { return orec_routines_current().cityblock; }

orec_weighted_fn orec_weighted_current() noexcept { return orec_routines_current().weighted; }

void orec_processor_check() noexcept { checked_set.store(fast_set(), std::memory_order_release); }
