// The plain distance routines, the process-wide routine selections and the
// processor check that installs the fast routines.
#include "rec/distance.h"

#include <atomic>
#include <cstddef>

#include "rec/distance_math.h"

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
// Both selections live in one atomic pointer to a pair of routines, so that
// a reader never sees the city-block routine of one choice beside the
// weighted routine of another and concurrent processor checks need no lock.

namespace {

struct routines {
  orec_cityblock_fn cityblock;
  orec_weighted_fn weighted;
};

const routines plain_routines = {&orec_cityblock_plain, &orec_weighted_plain};
// The same routines, installed by orec_force_plain_routines(true); its
// address tells the processor check that the choice is forced.
const routines forced_plain_routines = {&orec_cityblock_plain, &orec_weighted_plain};

std::atomic<const routines *> current_routines{&plain_routines};

// The pair the processor check installs, found once (the initialization of a
// function-local static is thread-safe).
const routines *fast_routines() noexcept {
  static const routines fast = [] {
    routines r = plain_routines;
    orec_simd_best(&r.cityblock, &r.weighted);
    return r;
  }();
  return fast.cityblock == &orec_cityblock_plain ? &plain_routines : &fast;
}

}  // namespace

orec_cityblock_fn orec_cityblock_current() noexcept {
  return current_routines.load(std::memory_order_acquire)->cityblock;
}

orec_weighted_fn orec_weighted_current() noexcept {
  return current_routines.load(std::memory_order_acquire)->weighted;
}

void orec_processor_check() noexcept {
  const routines *fast = fast_routines();
  const routines *seen = current_routines.load(std::memory_order_acquire);
  while (seen != &forced_plain_routines && seen != fast) {
    if (current_routines.compare_exchange_weak(seen, fast, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
      break;
  }
}

void orec_force_plain_routines(bool plain) noexcept {
  current_routines.store(plain ? &forced_plain_routines : fast_routines(),
                         std::memory_order_release);
}
