// Candidate restriction: limits a recognizer to the classes whose codes the
// host names. It works only through the class state bytes: an excluded class
// is 0xFF and no selection step ever appends it.
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/owner.h"
#include "rec/recognizer.h"
#include "tarnwick.h"

namespace {

// A set of 16-bit codes, one bit each (8 KiB, kept on the stack).
struct code_set {
  uint64_t words[65536 / 64] = {};
  bool has(uint16_t code) const noexcept { return (words[code >> 6] >> (code & 63)) & 1u; }
  void add(uint16_t code) noexcept { words[code >> 6] |= uint64_t{1} << (code & 63); }
};

// Number of state bytes the restriction covers.
size_t state_size(const orec_t &rec) noexcept {
  size_t space = rec.class_space > 0 ? static_cast<size_t>(rec.class_space) : 0;
  return space < rec.class_state.size() ? space : rec.class_state.size();
}

bool restriction_active(const orec_t &rec) noexcept {
  return rec.restrict_count != 0 || !rec.restrict_codes.empty();
}

// Ends the active restriction: every class becomes idle again.
void restriction_clear(orec_t &rec) noexcept {
  rec.restrict_codes.reset();
  rec.restrict_count = 0;
  size_t bytes = state_size(rec);
  if (bytes > 0) std::memset(rec.class_state.data(), orec_state_idle, bytes);
}

// Marks in `mask` every class whose code is in `wanted` and records the codes
// that named at least one class in `matched`. Base classes come first, then
// the user slots in use, as far as the recognizer's class space covers them
// (a recognizer that does not score user slots has none in its space).
void match_classes(const orec_t &rec, const code_set &wanted, uint8_t *mask, size_t space,
                   code_set &matched) noexcept {
  const odic_base_t &base = *rec.base;
  size_t n = base.class_count > 0 ? static_cast<size_t>(base.class_count) : 0;
  if (n > base.codes.size()) n = base.codes.size();
  if (n > space) n = space;
  for (size_t i = 0; i < n; ++i) {
    uint16_t code = base.codes[i];
    if (code != 0 && wanted.has(code)) {
      mask[i] = orec_state_idle;
      matched.add(code);
    }
  }
  if (rec.user == nullptr) return;
  const odic_user_t &user = *rec.user;
  size_t first = base.class_count > 0 ? static_cast<size_t>(base.class_count) : 0;
  size_t c = user.count > 0 ? static_cast<size_t>(user.count) : 0;
  if (c > user.codes.size()) c = user.codes.size();
  for (size_t j = 0; j < c && first + j < space; ++j) {
    uint16_t code = user.codes[j];
    if (code != 0 && wanted.has(code)) {
      mask[first + j] = orec_state_idle;
      matched.add(code);
    }
  }
}

}  // namespace

extern "C" {

TARNWICK_API int32_t orec_restrict_set(orec_t *rec, const uint16_t *codes, int32_t count) {
  if (rec == nullptr) return OREC_RESTRICT_ERR_NULL;
  if (codes == nullptr) return OREC_RESTRICT_ERR_CODES;
  if (rec->base == nullptr) return OREC_RESTRICT_ERR_NULL;
  if (count < 0) return OREC_RESTRICT_ERR_NO_MEMORY;
  if (count == 0) return OREC_RESTRICT_ERR_NO_MATCH;

  const size_t space = state_size(*rec);
  tw::Array<uint16_t> work;
  tw::Array<uint8_t> mask;
  if (!work.allocate(static_cast<size_t>(count))) return OREC_RESTRICT_ERR_NO_MEMORY;
  if (space > 0 && !mask.allocate(space)) return OREC_RESTRICT_ERR_NO_MEMORY;
  if (space > 0) std::memset(mask.data(), orec_state_excluded, space);

  // Keep the first occurrence of every code; repeats and 0 (no code) drop out.
  code_set wanted;
  for (int32_t i = 0; i < count; ++i) {
    uint16_t code = codes[i];
    if (code == 0 || wanted.has(code)) {
      work[static_cast<size_t>(i)] = 0;
    } else {
      work[static_cast<size_t>(i)] = code;
      wanted.add(code);
    }
  }

  code_set matched;
  match_classes(*rec, wanted, mask.data(), space, matched);

  // Codes that named no class drop out too; m codes remain.
  size_t m = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint16_t &code = work[static_cast<size_t>(i)];
    if (code != 0 && !matched.has(code)) code = 0;
    if (code != 0) ++m;
  }
  if (m < 1) return OREC_RESTRICT_ERR_NO_MATCH;
  if (m > space) return OREC_RESTRICT_ERR_TOO_MANY;

  tw::Array<uint16_t> kept;
  if (!kept.allocate(m)) return OREC_RESTRICT_ERR_NO_MEMORY;
  size_t k = 0;
  for (int32_t i = 0; i < count; ++i)
    if (work[static_cast<size_t>(i)] != 0) kept[k++] = work[static_cast<size_t>(i)];

  // Nothing can fail from here on: replace the old restriction.
  if (restriction_active(*rec)) restriction_clear(*rec);
  std::memcpy(rec->class_state.data(), mask.data(), space);
  rec->restrict_codes = std::move(kept);
  rec->restrict_count = static_cast<int32_t>(m);
  return TARNWICK_OK;
}

TARNWICK_API int32_t orec_restrict_reset(orec_t *rec) {
  if (rec == nullptr) return OREC_RESTRICT_ERR_NULL;
  if (restriction_active(*rec)) restriction_clear(*rec);
  return TARNWICK_OK;
}

TARNWICK_API int32_t orec_restrict_get(orec_t *rec, const uint16_t **codes_out,
                                       int32_t *count_out) {
  if (rec == nullptr) return OREC_RESTRICT_ERR_NULL;
  if (codes_out == nullptr) return OREC_RESTRICT_ERR_CODES;
  if (count_out == nullptr) return OREC_RESTRICT_ERR_COUNT_OUT;
  if (rec->restrict_count <= 0 || rec->restrict_codes.empty()) return OREC_RESTRICT_ERR_NONE;
  *codes_out = rec->restrict_codes.data();
  *count_out = rec->restrict_count;
  return TARNWICK_OK;
}

}  // extern "C"
