// The base dictionary object: accessors, deletion and the score defaults.
#include "dic/base.h"

namespace {
// The generations a usable record can have. A default-constructed record holds 0 and so fails this
// check.
bool known_generation(int32_t g) { return g >= 2 && g <= 6; }
}  // namespace

odic_layout odic_layout_of(int32_t generation, int32_t language) noexcept {
  // This must come before the plain generation 6 and 2 tests, or a language 7 dictionary would get
  // the wrong layout.
  if (language == 7 && (generation == 2 || generation == 6)) return odic_layout::gradient;
  if (generation == 6) return odic_layout::gen6;
  if (generation == 3 || generation == 4) return odic_layout::gen34;
  if (generation == 2) return odic_layout::num2;
  // Generation 5 lands here, and so does any number not tested above.
  return odic_layout::gen5;
}

void odic_score_defaults(int32_t generation, int32_t score_code, int32_t fine_method,
                         odic_score_params &p) noexcept {
  // Leaves p as the caller set it; a new record already starts with odic_builtin_score.
  if (score_code == orec_score_builtin) return;
  if (score_code == orec_score_dictionary) {
    switch (fine_method) {
      case orec_fine_projection:
      case orec_fine_weighted:
        if (generation >= 2 && generation <= 4) {
          p = odic_builtin_score;
          return;
        }
        if (generation == 5 || generation == 6) return;
        break;
      case orec_fine_subspace_log:
        if (generation >= 2 && generation <= 6) {
          p = {-8.594030392, 12212.88947, 1.0, 257.4914643, 1421.089863};
          return;
        }
        break;
      case orec_fine_subspace_fixed:
        if (generation == 2) {
          p = {-178.5714, 5858035.7142, 1.0, 32749.0, 32805.0};
          return;
        }
        break;
      case orec_fine_gradient:
        if (generation == 2) {
          p = {-187418.4154, 124036776.30629, 10000.0, 128.25194, 661.81744};
          return;
        }
        break;
      default:
        break;
    }
  }
  // Reached by other score codes and by pairs of method and generation without a row above. The
  // divisor s3 stays 1, not 0.
  p = {0.0, 0.0, 1.0, 0.0, 0.0};
}

bool odic_score_from_line(int32_t a, int32_t b, int32_t c, odic_score_params &s) noexcept {
  // With a negative, -da below is a positive divisor. The refusal comes before any write to s.
  if (a >= 0 || c == 0) return false;
  const double da = a, db = b, dc = c;
  s.s1 = da;
  s.s2 = db;
  s.s3 = dc;
  // The arithmetic is in double, so 10000 * c cannot overflow 32 bits. For a = -2, b = 30000, c =
  // 1, s4 is (30000 - 10000) / 2 = 10000 and s5 is 30000 / 2 = 15000.
  s.s4 = db - 10000.0 * dc > 0 ? (db - 10000.0 * dc) / -da : 0.0;
  s.s5 = db > 0 ? db / -da : -1.0;
  return true;
}

extern "C" {

TARNWICK_API int32_t odic_base_num(const odic_base_t *base) {
  if (base == nullptr || !known_generation(base->generation)) return -1;
  return base->class_count;
}

TARNWICK_API uint16_t odic_base_code(const odic_base_t *base, int32_t index) {
  int32_t n = odic_base_num(base);
  // Indices count from 1. The -1 of a null or unknown record is caught by n <= 0, and the size
  // test stops a read past a codes array shorter than class_count.
  if (n <= 0 || index <= 0 || index > n || base->codes.size() < static_cast<size_t>(n)) return 0;
  return base->codes[static_cast<size_t>(index - 1)];
}

TARNWICK_API int32_t odic_base_delete(odic_base_t *base) {
  if (base == nullptr) return ODIC_BASE_DELETE_ERR_NULL;
  if (!known_generation(base->generation)) return ODIC_BASE_DELETE_ERR_GENERATION;
  // A record still counted as in use is left intact, and the caller keeps it.
  if (base->ref_count != 0) return ODIC_BASE_DELETE_ERR_IN_USE;
  tw::destroy(base);
  return TARNWICK_OK;
}

}  // extern "C"
