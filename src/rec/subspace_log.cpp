// The logarithmic subspace distance (method '#').
//
// Sums are taken in extended precision. The stored distance is clamped to
// the range of its generation rather than wrapped: a wrapped value would
// rank a far class first or a near one last.
#include "rec/subspace_log.h"

#include <cmath>
#include <cstddef>

#include "rec/float_simd.h"

namespace {

// offset + scale x ln(1 + factor x (s - T)), NaN without a logarithm.
long double log_distance(long double s, long double T, float scale, float factor,
                         float offset) noexcept {
  const long double argument = 1 + static_cast<long double>(factor) * (s - T);
  if (!(argument > 0)) return NAN;
  return static_cast<long double>(offset) + static_cast<long double>(scale) * std::log(argument);
}

}  // namespace

long double orec_subspace_log_distance(const float *x, const float *m, const float *axes,
                                       float scale, float factor, float offset, int32_t B,
                                       int32_t P) noexcept {
  long double s = 0;
  for (int32_t i = 0; i < P; ++i) {
    const long double d = static_cast<long double>(x[i]) - m[i];
    s += d * d;
  }
  long double T = 0;
  for (int32_t k = 0; k < B; ++k) {
    const float *axis = axes + static_cast<ptrdiff_t>(k) * P;
    long double v = 0;
    for (int32_t i = 0; i < P; ++i)
      v += (static_cast<long double>(x[i]) - m[i]) * axis[i];
    T += v * v;
  }
  return log_distance(s, T, scale, factor, offset);
}

namespace {

// Up to `N` sums over i < P at once, each in its own accumulator and in the
// order of the plain loops: with `with_s`, the first is s (the squared
// differences), the others v_k for the axes given. Independent accumulators
// let the additions overlap without changing any sum.
template <int N, bool with_s>
void interleaved_sums(const float *x, const float *m, const float *const *axis, int32_t P,
                      long double *sums) noexcept {
  constexpr int A = with_s ? N - 1 : N;  // axis sums
  long double acc[N] = {};
  for (int32_t i = 0; i < P; ++i) {
    const long double d = static_cast<long double>(x[i]) - m[i];
    if constexpr (with_s) acc[A] += d * d;
    for (int k = 0; k < A; ++k) acc[k] += d * axis[k][i];
  }
  for (int k = 0; k < N; ++k) sums[k] = acc[k];
}

// Sums taken at once: five accumulators, the difference and a product fit
// the eight registers of the x87 stack.
constexpr int group = 5;

template <bool with_s>
void sums_of(int n, const float *x, const float *m, const float *const *axis, int32_t P,
             long double *sums) noexcept {
  switch (n) {
    case 1: interleaved_sums<1, with_s>(x, m, axis, P, sums); break;
    case 2: interleaved_sums<2, with_s>(x, m, axis, P, sums); break;
    case 3: interleaved_sums<3, with_s>(x, m, axis, P, sums); break;
    case 4: interleaved_sums<4, with_s>(x, m, axis, P, sums); break;
    default: interleaved_sums<group, with_s>(x, m, axis, P, sums); break;
  }
}

}  // namespace

long double orec_subspace_log_distance_fast(const float *x, const float *m, const float *axes,
                                            float scale, float factor, float offset, int32_t B,
                                            int32_t P) noexcept {
  if (P <= 0 || B < 0) return orec_subspace_log_distance(x, m, axes, scale, factor, offset, B, P);
  long double s = 0, T = 0;
  long double sums[group];
  const float *axis[group];
  // The first group takes s and up to group - 1 axes; T adds the squares of
  // the axis sums in axis order, as the plain loop does.
  auto add_squares = [&](int n) {
    for (int t = 0; t < n; ++t) T += sums[t] * sums[t];
  };
  auto take_axes = [&](int32_t k, int room) {
    const int n = B - k < room ? static_cast<int>(B - k) : room;
    for (int t = 0; t < n; ++t) axis[t] = axes + static_cast<ptrdiff_t>(k + t) * P;
    return n;
  };
  int n = take_axes(0, group - 1);
  sums_of<true>(n + 1, x, m, axis, P, sums);
  s = sums[n];
  add_squares(n);
  for (int32_t k = n; k < B; k += n) {
    n = take_axes(k, group);
    sums_of<false>(n, x, m, axis, P, sums);
    add_squares(n);
  }
  return log_distance(s, T, scale, factor, offset);
}

uint16_t orec_subspace_log_stored(long double distance, uint16_t limit) noexcept {
  if (std::isnan(distance)) return limit;
  if (distance <= 0) return 0;  // also truncates -1 < d < 0 to 0
  if (distance >= limit) return limit;
  return static_cast<uint16_t>(distance);  // truncation toward zero
}

namespace {

// The stored value of a distance known only to lie in [lo, hi], or -1 when
// that interval holds more than one (the stored value is a non-decreasing
// step function of the distance).
int32_t stored_within(double lo, double hi, uint16_t limit) {
  const uint16_t a = orec_subspace_log_stored(lo, limit), b = orec_subspace_log_stored(hi, limit);
  return a == b ? a : -1;
}

// The stored distance from double-precision sums, or -1 when their error
// bound leaves it open.
//
// Error bound: every sum of n = P terms, in any order, with each term a
// rounded difference times a value and rounded again, is within
// g = (n + 2) u / (1 - (n + 2) u) of its magnitude sum w (u = 2^-53) of the
// exact value. The magnitude sum of axis k is at most |d| |a_k| (the
// Cauchy-Schwarz inequality), with |d| the square root of s, itself within
// g of its value, and |a_k| its length; 1 + 4g covers the roundings of both
// and of their product. v^2 is then within e (2|v| + e) for e = g w; T's own
// B + 1 roundings add (B + 2) u T. Each later operation adds one rounding of
// its result. The extended-precision evaluation obeys the same bound with a
// unit 2^11 times smaller (and a logarithm within a few units), so doubling
// the bound of the double-precision value (and quadrupling that of the
// argument, for the terms of second order, below n u ~ 1e-13 relative)
// covers the distance between the two evaluations. Non-finite values never
// decide.
int32_t certified_stored(const double *sums, const double *v, const double *lengths, int32_t B,
                         int32_t P, float scale, float factor, float offset, uint16_t limit) {
  constexpr double u = 0x1p-53;
  constexpr double tiny = 0x1p-900;  // beyond any loss to underflow
  const double n = static_cast<double>(P) + 2;
  const double g = n * u / (1 - n * u);
  const double s = sums[0];
  const double d_length = std::sqrt(s) * (1 + 4 * g);
  double T = 0, error = g * s + tiny;
  for (int32_t k = 0; k < B; ++k) {
    const double e = g * (d_length * lengths[k]);
    T += v[k] * v[k];
    error += e * (2 * std::fabs(v[k]) + e);
  }
  error += (B + 2) * u * T;
  const double difference = s - T;
  error += u * std::fabs(difference);
  const double F = factor;
  const double argument = 1 + F * difference;
  const double argument_error =
      4 * (std::fabs(F) * error + 2 * u * (std::fabs(F * difference) + std::fabs(argument))) + tiny;
  if (!std::isfinite(argument) || !std::isfinite(argument_error)) return -1;
  if (!(argument - argument_error > 0)) return argument + argument_error < 0 ? limit : -1;
  const double log = std::log(argument);
  const double log_error = argument_error / (argument - argument_error) + 8 * u * std::fabs(log);
  const double distance = static_cast<double>(offset) + static_cast<double>(scale) * log;
  const double distance_error =
      2 * (std::fabs(static_cast<double>(scale)) * log_error +
           4 * u * (std::fabs(static_cast<double>(scale) * log) + std::fabs(distance))) +
      tiny;
  if (!std::isfinite(distance) || !std::isfinite(distance_error)) return -1;
  return stored_within(distance - distance_error, distance + distance_error, limit);
}

}  // namespace

void orec_axis_lengths(const float *axes, int32_t B, int32_t P, double *lengths) noexcept {
  for (int32_t k = 0; k < B; ++k) {
    const float *a = axes + static_cast<ptrdiff_t>(k) * P;
    double sum = 0.0;
    for (int32_t i = 0; i < P; ++i) sum += double{a[i]} * double{a[i]};
    lengths[k] = std::sqrt(sum);
  }
}

uint16_t orec_subspace_log_stored_fast(const float *x, const float *m, const float *axes,
                                       const double *lengths, float scale, float factor,
                                       float offset, int32_t B, int32_t P, uint16_t limit,
                                       orec_log_sums_fn log_sums) noexcept {
  if (P > 0 && B >= 0 && B <= orec_log_max_axes) {
    double s, v[orec_log_max_axes];
    log_sums(x, m, axes, B, P, &s, v);
    const int32_t stored = certified_stored(&s, v, lengths, B, P, scale, factor, offset, limit);
    if (stored >= 0) return static_cast<uint16_t>(stored);
  }
  return orec_subspace_log_stored(
      orec_subspace_log_distance_fast(x, m, axes, scale, factor, offset, B, P), limit);
}

void orec_subspace_log_stage(orec_t &rec) noexcept {
  const int32_t B = rec.base->axis_count, P = rec.base->proj_dim;
  const uint16_t limit = rec.base->generation == 6 ? 32767 : 65535;
  const float *x = rec.float_features.data();
  const orec_log_sums_fn log_sums = orec_float_kernels_current().log_sums;
  for (int32_t pos = 0; pos < rec.candidate_count; ++pos) {
    orec_candidate &entry = rec.candidates[static_cast<size_t>(pos)];
    const size_t c = static_cast<size_t>(entry.class_index);
    entry.distance = orec_subspace_log_stored_fast(
        x, rec.float_refs[c], rec.float_axes[c], rec.float_axis_lengths.data() + c * static_cast<size_t>(B),
        rec.float_scale[c], rec.float_factor[c], rec.float_offset[c], B, P, limit, log_sums);
    rec.class_state[c] = orec_state_idle;
  }
}
