// Reading the candidate list for the dictionary builder. The preselection
// runs the engine's own steps in the order the driver runs them, so that a
// calibration sees exactly the classes a recognition would.
#include "rec/candidates.h"

#include <cstddef>

#include "common/le_read.h"
#include "dic/base_load.h"
#include "rec/distance.h"
#include "rec/fine.h"
#include "rec/preselect.h"

namespace {

// These are the two fine methods that orec_unbiased_fine can compute. That function treats every
// method other than orec_fine_projection as weighted, so the test here keeps other methods out of
// the preselection.
bool projection_method(const orec_t &rec) {
  return rec.fine_method == orec_fine_projection || rec.fine_method == orec_fine_weighted;
}

}  // namespace

odic_base_t *orec_base_from_bytes(const uint8_t *bytes, size_t size) noexcept {
  if (bytes == nullptr) return nullptr;
  tw::MemReader in(bytes, size);
  return odic_base_load(in);
}

int32_t orec_survivor_count(const orec_t *rec) noexcept { return rec->candidate_count; }

int32_t orec_survivors(const orec_t *rec, orec_survivor *out, int32_t capacity) noexcept {
  const int32_t n = rec->candidate_count < capacity ? rec->candidate_count : capacity;
  for (int32_t i = 0; i < n; ++i) {
    const orec_candidate &c = rec->candidates[static_cast<size_t>(i)];
    out[i] = orec_survivor{c.class_index, c.distance};
  }
  return n;
}

int32_t orec_coarse_best(const orec_t *rec) noexcept { return rec->best_distance; }

int32_t orec_preselection_only(orec_t *rec, const orec_image_t *image, const orec_rect_t *rect) noexcept {
  if (rec == nullptr || rec->base == nullptr) return OREC_ERR_BAD_RECOGNIZER;
  const odic_base_t &base = *rec->base;
  // The recognizer and dictionary are tested before the image and rectangle, so when several
  // arguments are bad the first failing group decides the status.
  if (base.generation != 6 || !projection_method(*rec) || base.extractor == nullptr ||
      rec->raw_features.empty() || rec->user != nullptr)
    return OREC_ERR_BAD_RECOGNIZER;
  if (image == nullptr || image->address == nullptr) return OREC_ERR_NO_IMAGE;
  if (rect == nullptr) return OREC_ERR_NO_RESULT;
  if (rect->width > orec_max_side || rect->height > orec_max_side) return OREC_ERR_RECT_TOO_LARGE;
  // A rectangle is too small only when both sides are below 5: 3 x 20 passes, 4 x 4 does not.
  if ((rect->width < 5 && rect->height < 5) || rect->width <= 0 || rect->height <= 0 || rect->x < 0 ||
      rect->y < 0)
    return OREC_ERR_RECT_TOO_SMALL;
  // The row offset is multiplied in 64 bits so that a large y times a long row does not wrap. Only
  // y is applied here; x goes to the extractor separately.
  const unsigned char *row0 = image->address + static_cast<ptrdiff_t>(int64_t{rect->y} * image->bytes_per_row);
  if (base.extractor(row0, image->bytes_per_row, rect->height, rect->x, rect->width, rec->raw_features.data(),
                     nullptr) != 0)
    return OREC_ERR_EXTRACTION;
  // The projected vector stays in the recognizer, where orec_unbiased_fine reads it later.
  orec_project(rec->proj16(), base.proj_dim, base.projection.data(), rec->raw_features.data(), base.raw_dim);
  const int selected =
      rec->coarse_method == orec_coarse_signature ? orec_select_signature(rec) : orec_select_idle(rec);
  if (selected != 0) return OREC_ERR_NO_RESULT;
  int expanded = 0;
  // With neither expansion method set, expanded stays 0 and the selection alone counts as success.
  if (rec->expansion_method == orec_expansion_a) expanded = orec_expand_a(rec);
  if (rec->expansion_method == orec_expansion_b) expanded = orec_expand_b(rec);
  return expanded == 0 ? TARNWICK_OK : OREC_ERR_NO_RESULT;
}

// Needs a valid class index, which is not checked, and overwrites projection_work. The result can
// be negative. For the projection method, S = 204800 and a single axis quotient of 400 give 204800
// / 1024 - 160000 / 1600 = 100.
int32_t orec_unbiased_fine(orec_t *rec, int32_t cls) noexcept {
  const size_t c = static_cast<size_t>(cls);
  const int32_t B = rec->base->axis_count, P = rec->base->proj_dim;
  int32_t *work = rec->projection_work.data();
  if (rec->fine_method == orec_fine_projection)
    return orec_projection_distance(rec->proj16(), rec->class_refs[c], rec->class_axes[c], B, P, work);
  return orec_weighted_current()(rec->proj16(), rec->class_refs[c], rec->class_axes[c], rec->class_weights[c], B,
                                 P, work);
}

int32_t orec_first_of(orec_t *rec, const orec_survivor *list, int32_t n) noexcept {
  if (n <= 0) return -1;
  // Entries past class_space are dropped and take no part in the ranking.
  if (n > rec->class_space) n = rec->class_space;
  for (int32_t i = 0; i < n; ++i) {
    orec_candidate &c = rec->candidates[static_cast<size_t>(i)];
    c.class_index = static_cast<int16_t>(list[i].class_index);
    // The distance is narrowed to 16 bits, so the caller must keep to the stated range: 70000
    // would be stored as 4464 and rank too well.
    c.distance = static_cast<uint16_t>(list[i].distance);
  }
  rec->candidate_count = n;
  uint16_t code = 0, score = 0;
  // Called for its reordering of the candidate list; code and score are discarded and the winner
  // is read from the first entry.
  orec_output(rec, &code, &score, 1, 0);
  return rec->candidates[0].class_index;
}
