// The fixed-point scaled subspace distance (numeral method '$').
//
// Everything is computed in 32 bits with wrap-around, as the dictionaries
// were trained with: sums are unsigned, and only the two shifts that must
// keep the sign (the axis term and the distance before scaling) are done on
// signed values.
#include "rec/subspace_fixed.h"

#include <cstddef>

namespace {

// a * b in 32 bits, wrapping.
inline uint32_t mul32(int32_t a, int32_t b) {
  return static_cast<uint32_t>(a) * static_cast<uint32_t>(b);
}

// The product of a 32-bit value with a 16-bit factor, as a 16.16 split that
// keeps the result within 32 bits: the high half (its sign bit dropped)
// times the factor plus the low half's product shifted down by 16.
inline uint32_t scale16(uint32_t high_half, uint32_t value, uint32_t factor) {
  return (high_half & 0x7FFFu) * factor + (((value & 0xFFFFu) * factor) >> 16);
}

}  // namespace

uint32_t orec_subspace_fixed_distance(const int16_t *x, const int16_t *ref, const int16_t *axes,
                                      const int16_t *weights, uint16_t scale, uint16_t offset,
                                      int32_t B, int32_t P, int32_t *work) noexcept {
  uint32_t S = 0;
  for (int32_t i = 0; i < P; ++i) {
    const int32_t d = static_cast<int32_t>(static_cast<uint16_t>(x[i]) >> 2) - ref[i];
    work[i] = d;
    S += mul32(d, d);
  }

  uint32_t Q = 0;
  for (int32_t k = 0; k < B; ++k) {
    const int16_t *axis = axes + static_cast<ptrdiff_t>(k) * P;
    uint32_t sum = 0;
    for (int32_t i = 0; i < P; ++i) sum += mul32(axis[i], work[i]);
    const uint32_t v = static_cast<int32_t>(sum) < 0 ? 0u - sum : sum;  // |sum|
    const uint32_t h = v >> 11, l = v & 0x7FFu;
    const uint32_t q = h * h + ((l * h) >> 10);
    Q += scale16(q >> 16, q, static_cast<uint16_t>(weights[k]));
  }

  const uint32_t D = S - static_cast<uint32_t>(static_cast<int32_t>(Q) >> 2);
  const uint32_t high = static_cast<uint32_t>(static_cast<int32_t>(D) >> 16);
  const uint32_t E = scale16(high, D, scale);
  const int32_t shifted =
      static_cast<int32_t>((E >> 4) + static_cast<uint32_t>(static_cast<int16_t>(offset)));
  return static_cast<uint32_t>(shifted >> 4) + 0x8000u;
}

void orec_subspace_fixed_stage(orec_t &rec) noexcept {
  const int32_t B = rec.base->axis_count, P = rec.base->proj_dim;
  const int16_t *x = rec.raw_features.data();
  int32_t *work = rec.projection_work.data();
  for (int32_t pos = 0; pos < rec.candidate_count; ++pos) {
    orec_candidate &entry = rec.candidates[static_cast<size_t>(pos)];
    const size_t c = static_cast<size_t>(entry.class_index);
    const uint32_t d = orec_subspace_fixed_distance(x, rec.class_refs[c], rec.class_axes[c],
                                                    rec.class_weights[c], rec.class_scale[c],
                                                    rec.class_offset[c], B, P, work);
    entry.distance = static_cast<uint16_t>(d);
    rec.class_state[c] = orec_state_idle;
  }
}
