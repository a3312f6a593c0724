// The logarithmic subspace distance of the floating-point method '#' and
// its fine stage.
#pragma once

#include <cstdint>

#include "rec/float_simd.h"
#include "rec/recognizer.h"

// offset + scale x ln(1 + factor x (s - T)) in extended precision, where s
// is the squared distance of x to the reference vector m over P values and
// T the sum of the squared projections of the difference on the B axis
// vectors (axis k's component i at k * P + i). NaN when the logarithm's
// argument is not positive.
long double orec_subspace_log_distance(const float *x, const float *m, const float *axes,
                                       float scale, float factor, float offset, int32_t B,
                                       int32_t P) noexcept;

// The same value as orec_subspace_log_distance, bit for bit, with the sums
// interleaved; the fine stage uses it.
long double orec_subspace_log_distance_fast(const float *x, const float *m, const float *axes,
                                            float scale, float factor, float offset, int32_t B,
                                            int32_t P) noexcept;

// The distance as it is stored for a candidate: truncated toward zero and
// clamped to 0..limit (32767 for generation 6, 65535 for generation 4); a
// NaN distance (no logarithm) is the worst, `limit`.
uint16_t orec_subspace_log_stored(long double distance, uint16_t limit) noexcept;

// Axis counts up to which the fast stored distance tries the
// double-precision sums first.
constexpr int32_t orec_log_max_axes = 64;

// The Euclidean length of each of the B axes of P components, in double
// precision (within a few units of the last place), for the error bound of
// the fast stored distance.
void orec_axis_lengths(const float *axes, int32_t B, int32_t P, double *lengths) noexcept;

// orec_subspace_log_stored of orec_subspace_log_distance, always the same
// value: from the double-precision sums of `log_sums` where their error
// bound decides it, from the extended-precision distance where not.
// `lengths` holds orec_axis_lengths of the axes.
uint16_t orec_subspace_log_stored_fast(const float *x, const float *m, const float *axes,
                                       const double *lengths, float scale, float factor,
                                       float offset, int32_t B, int32_t P, uint16_t limit,
                                       orec_log_sums_fn log_sums) noexcept;

// The fine stage of '#': the stored distance of every candidate, and every
// scored class back to idle.
void orec_subspace_log_stage(orec_t &rec) noexcept;
