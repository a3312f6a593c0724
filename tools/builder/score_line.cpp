/*
 * Computes integer coefficients for a falling score line, refusing those that do not fit.
 */
#include "score_line.h"

#include <climits>

namespace builder {

bool score_line(int64_t full, int64_t zero, std::array<int32_t, 3> &line) {
  if (zero <= full) zero = full + 1;
  if (full < 0 || 10000 * zero > INT32_MAX) return false;
  // With full 100 and zero 300, distance 200 scores (-2000000 + 3000000) / 200 = 5000.
  line = {-10000, static_cast<int32_t>(10000 * zero), static_cast<int32_t>(zero - full)};
  return true;
}

}  // namespace builder
