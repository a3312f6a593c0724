// The logarithmic subspace distance (method '#').
//
// Sums are taken in extended precision. The stored distance is clamped to
// the range of its generation rather than wrapped: a wrapped value would
// rank a far class first or a near one last.
#include "rec/subspace_log.h"

#include <cmath>
#include <cstddef>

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
  const long double argument = 1 + static_cast<long double>(factor) * (s - T);
  if (!(argument > 0)) return NAN;
  return static_cast<long double>(offset) + static_cast<long double>(scale) * std::log(argument);
}

uint16_t orec_subspace_log_stored(long double distance, uint16_t limit) noexcept {
  if (std::isnan(distance)) return limit;
  if (distance <= 0) return 0;  // also truncates -1 < d < 0 to 0
  if (distance >= limit) return limit;
  return static_cast<uint16_t>(distance);  // truncation toward zero
}

void orec_subspace_log_stage(orec_t &rec) noexcept {
  const int32_t B = rec.base->axis_count, P = rec.base->proj_dim;
  const uint16_t limit = rec.base->generation == 6 ? 32767 : 65535;
  const float *x = rec.float_features.data();
  for (int32_t pos = 0; pos < rec.candidate_count; ++pos) {
    orec_candidate &entry = rec.candidates[static_cast<size_t>(pos)];
    const size_t c = static_cast<size_t>(entry.class_index);
    const long double d =
        orec_subspace_log_distance(x, rec.float_refs[c], rec.float_axes[c], rec.float_scale[c],
                                   rec.float_factor[c], rec.float_offset[c], B, P);
    entry.distance = orec_subspace_log_stored(d, limit);
    rec.class_state[c] = orec_state_idle;
  }
}
