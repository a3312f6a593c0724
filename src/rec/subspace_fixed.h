// The fixed-point scaled subspace distance of the numeral method '$' and
// its fine stage.
#pragma once

#include <cstdint>

#include "rec/recognizer.h"

// Distance of the raw sample x (P values, taken as unsigned 16-bit) to one
// class: its reference vector ref (P values), its B axis vectors (axis k's
// component i at k * P + i), its B weights (taken as unsigned 16-bit), its
// scale and its offset (taken as signed 16-bit). Computed in wrapping 32-bit
// arithmetic; `work` receives the P differences. The caller keeps the low 16
// bits of the result.
uint32_t orec_subspace_fixed_distance(const int16_t *x, const int16_t *ref, const int16_t *axes,
                                      const int16_t *weights, uint16_t scale, uint16_t offset,
                                      int32_t B, int32_t P, int32_t *work) noexcept;

// The fine stage of '$': the low 16 bits of the distance of every candidate,
// unclamped, and every scored class back to idle.
void orec_subspace_fixed_stage(orec_t &rec) noexcept;
