// Recognition inside a sub-rectangle: the rectangle is first shrunk to its
// ink, up to 64 candidates are ranked, and up to 8 codes the caller names
// can be left out of the answer.
#include <cstddef>

#include "rec/fine.h"
#include "rec/preselect.h"
#include "rec/recognizer.h"
#include "rec/tighten.h"

namespace {

constexpr int32_t more_max_results = 64;
constexpr int32_t exclusion_size = 8;
constexpr int32_t exclusion_flag = 0x800;

// Reads all eight entries, so the caller's array must hold eight. A zero entry neither ends the
// list nor matches, because the output loop stops at a zero code before asking.
bool excluded(uint16_t code, const uint16_t *exclude) {
  for (int32_t i = 0; i < exclusion_size; ++i)
    if (exclude[i] == code) return true;
  return false;
}

}  // namespace

extern "C" {

TARNWICK_API int32_t orec_recognition_more(orec_t *rec, const orec_image_t *image,
                                           const orec_rect_t *rect, uint16_t *codes,
                                           uint16_t *scores, int32_t flags,
                                           const uint16_t *exclude, int32_t count) {
  if (rec == nullptr) return OREC_MORE_ERR_BAD_RECOGNIZER;
  if (rec->base == nullptr) return OREC_MORE_ERR_NO_BASE;
  // Recognizers of the '#' method end here: they are built with a float feature buffer and leave
  // this one empty.
  if (rec->raw_features.empty()) return OREC_MORE_ERR_BAD_RECOGNIZER;
  if (image == nullptr || image->address == nullptr) return OREC_MORE_ERR_NO_IMAGE;
  if (codes == nullptr || scores == nullptr) return OREC_MORE_ERR_NO_RESULT;
  if (rect == nullptr || rect->x < 0 || rect->y < 0 || rect->width <= 0 || rect->height <= 0)
    return OREC_MORE_ERR_BAD_RECT;
  // Widened to 64 bits so that a large x plus width cannot wrap and pass the test.
  if (int64_t{rect->x} + rect->width > image->width ||
      int64_t{rect->y} + rect->height > image->height)
    return OREC_MORE_ERR_RECT_OUTSIDE;
  const bool use_exclusion = (flags & exclusion_flag) != 0;
  if (use_exclusion && exclude == nullptr) return OREC_MORE_ERR_NO_RESULT;

  // Tightening works on a copy, so the caller's rectangle keeps its values.
  orec_rect_t box = *rect;
  if (orec_tighten(image, &box) != 0) return OREC_MORE_ERR_NO_INK;

  const int32_t wanted = count < more_max_results ? (count > 0 ? count : 0) : more_max_results;
  // Room for every exclusion to hit: a count of 10 ranks 18, which still leaves 10 after eight
  // drops. A count of 60 would need 68 and is held at 64, so 56 may remain.
  int32_t internal = use_exclusion ? wanted + exclusion_size : wanted;
  if (internal > more_max_results) internal = more_max_results;

  // The limits apply to the ink box, so an oversized rectangle around small ink passes.
  if (box.width > orec_max_side || box.height > orec_max_side) return OREC_ERR_RECT_TOO_LARGE;
  // Only a box short in both directions is refused: 4 x 4 fails, 3 x 20 goes on.
  if ((box.width < 5 && box.height < 5) || box.width <= 0 || box.height <= 0)
    return OREC_ERR_RECT_TOO_SMALL;

  const odic_base_t &base = *rec->base;
  if (base.generation < 2 || base.generation > 6 || base.extractor == nullptr)
    return OREC_MORE_ERR_EXTRACTION;
  const unsigned char *row0 =
      image->address + static_cast<ptrdiff_t>(int64_t{box.y} * image->bytes_per_row);
  if (base.extractor(row0, image->bytes_per_row, box.height, box.x, box.width,
                     rec->raw_features.data(), nullptr) != 0)
    return OREC_MORE_ERR_EXTRACTION;
  // Only the projection methods read what the extractor wrote here.
  if (rec->proj_features.empty()) return OREC_MORE_ERR_EXTRACTION;

  // The mode switch is not consulted: the user dictionary always takes part.
  rec->user_visible = true;
  // Must precede selection and expansion, since the signature and the coarse distances are
  // computed from the projected values.
  orec_project(rec->proj16(), base.proj_dim, base.projection.data(), rec->raw_features.data(),
               base.raw_dim);
  const int selected =
      rec->coarse_method == orec_coarse_signature ? orec_select_signature(rec) : orec_select_idle(rec);
  if (selected != 0) return OREC_MORE_ERR_NO_RESULT;
  if (rec->expansion_method == orec_expansion_a)
    orec_expand_wide_a(rec, internal);
  else if (rec->expansion_method == orec_expansion_b)
    orec_expand_wide_b(rec, internal);
  orec_fine_stage(rec);

  uint16_t ranked_codes[more_max_results];
  uint16_t ranked_scores[more_max_results];
  orec_output(rec, ranked_codes, ranked_scores, internal, more_max_results);

  // A zero first entry turns the filter off even when the flag is set.
  const bool skip = use_exclusion && exclude[0] != 0;
  int32_t written = 0;
  // Dropped codes use up no output position, so the results stay contiguous and in ranked order.
  for (int32_t t = 0; t < more_max_results && written < wanted; ++t) {
    if (ranked_codes[t] == 0) break;
    if (skip && excluded(ranked_codes[t], exclude)) continue;
    codes[written] = ranked_codes[t];
    scores[written] = ranked_scores[t];
    ++written;
  }
  // Only codes are cleared; scores beyond the last result keep what the caller had there.
  for (int32_t t = written; t < wanted; ++t) codes[t] = 0;
  return TARNWICK_OK;
}

}  // extern "C"
