// Fine and coarse distance measures over 16-bit vectors, with plain and
// fast (SIMD) versions of the two hottest routines.
#pragma once

#include <cstdint>

// City-block distance of a and b over n components: the 32-bit sum of
// |a[i] - b[i]|, or 32767 when the sum exceeds 32767.
using orec_cityblock_fn = int32_t (*)(const int16_t *a, const int16_t *b, int32_t n);

// Weighted projection distance (method '"'): a is the sample, b the class's
// reference vector, axes its B axis vectors of P values, weights its B
// weights. `work` receives the P differences (32-bit). Unclamped result.
using orec_weighted_fn = int32_t (*)(const int16_t *a, const int16_t *b, const int16_t *axes,
                                     const int16_t *weights, int32_t B, int32_t P, int32_t *work);

int32_t orec_cityblock_plain(const int16_t *a, const int16_t *b, int32_t n) noexcept;
int32_t orec_weighted_plain(const int16_t *a, const int16_t *b, const int16_t *axes,
                            const int16_t *weights, int32_t B, int32_t P, int32_t *work) noexcept;

// Projection distance (method '!'): S / 1024 - A / 1600. Unclamped result.
int32_t orec_projection_distance(const int16_t *a, const int16_t *b, const int16_t *axes, int32_t B,
                                 int32_t P, int32_t *work) noexcept;

// The process-wide routine selections (plain until the processor check; a
// forced choice, tw::simd_force, overrides them).
orec_cityblock_fn orec_cityblock_current() noexcept;
orec_weighted_fn orec_weighted_current() noexcept;

// The processor check: selects the fast routines for the best SIMD target the
// processor offers (the plain ones stay when there is none). Run by every
// orec_new; always writes the same values on a given machine and is safe to
// call from several threads.
void orec_processor_check() noexcept;

// Test access to every compiled SIMD target. orec_simd_target_count() gives
// the number of targets compiled in and supported by this processor, best
// first; orec_simd_target_name(i) names one; the _target functions run target
// i (an index out of range runs the plain routine). The SIMD library's
// portable fallback target, when compiled in, is listed last; the processor
// check never selects it.
int orec_simd_target_count() noexcept;
const char *orec_simd_target_name(int index) noexcept;
int32_t orec_cityblock_target(int index, const int16_t *a, const int16_t *b, int32_t n) noexcept;
int32_t orec_weighted_target(int index, const int16_t *a, const int16_t *b, const int16_t *axes,
                             const int16_t *weights, int32_t B, int32_t P, int32_t *work) noexcept;

// The routines of the best SIMD target that the processor check may select;
// false (and nothing written) when there is none.
bool orec_simd_best(orec_cityblock_fn *cityblock, orec_weighted_fn *weighted) noexcept;
