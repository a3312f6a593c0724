// The recognition driver: argument checks, feature extraction and the
// classification sequence (projection, coarse selection, expansion, fine
// distances, ranking and output).
#include <cstddef>

#include "grad/pipeline.h"
#include "rec/fine.h"
#include "rec/grad_method.h"
#include "rec/preselect.h"
#include "rec/recognizer.h"

namespace {

// The output minimum of orec_recognition: results are padded with zero
// entries up to the eighth.
constexpr int32_t output_minimum = 8;

// Hides the user dictionary for the rest of a recognition when the mode
// switch says so, and makes it visible again on every way out.
class user_hider {
 public:
  explicit user_hider(orec_t &rec) noexcept : rec_(rec) {}
  ~user_hider() { rec_.user_visible = true; }
  user_hider(const user_hider &) = delete;
  user_hider &operator=(const user_hider &) = delete;
  void hide() noexcept { rec_.user_visible = false; }

 private:
  orec_t &rec_;
};

bool uses_projection(const orec_t &rec) {
  return rec.fine_method == orec_fine_projection || rec.fine_method == orec_fine_weighted;
}

// Runs the dictionary's extractor on the rectangle. 0 or -1.
int extract(orec_t &rec, const orec_image_t &image, const orec_rect_t &rect) {
  const odic_base_t &base = *rec.base;
  // The gradient dictionaries have no extractor entry: their own pipeline.
  if (odic_layout_of(base.generation, base.language) == odic_layout::gradient)
    return rec.fine_method == orec_fine_gradient ? ograd_extract(base.generation, &rec, &image, &rect) : -1;
  if (base.extractor == nullptr) return -1;
  const unsigned char *row0 =
      image.address + static_cast<ptrdiff_t>(int64_t{rect.y} * image.bytes_per_row);
  switch (odic_layout_of(base.generation, base.language)) {
    case odic_layout::gen6:
    case odic_layout::gen34:
      if (uses_projection(rec))
        return base.extractor(row0, image.bytes_per_row, rect.height, rect.x, rect.width,
                              rec.raw_features.data(), nullptr);
      if (rec.fine_method == orec_fine_subspace_log)  // float features, with the work area
        return base.extractor(row0, image.bytes_per_row, rect.height, rect.x, rect.width,
                              rec.float_features.data(), rec.extractor_work.data());
      return -1;
    case odic_layout::num2:  // '$': raw_features, with the work area
      if (rec.fine_method == orec_fine_subspace_fixed)
        return base.extractor(row0, image.bytes_per_row, rect.height, rect.x, rect.width,
                              rec.raw_features.data(), rec.extractor_work.data());
      return -1;
    case odic_layout::gen5:
    default:
      return -1;
  }
}

// Coarse selection and expansion. 0, or -1 when no candidate is left. The
// signature selection and the expansions 'A' and 'B' work on the projected
// vector, which method '#' does not have: a '#' dictionary that names them
// anyway has every idle class go to the fine stage.
int preselect(orec_t &rec) {
  const bool projected = !rec.proj_features.empty();
  const int selected = rec.coarse_method == orec_coarse_signature && projected ? orec_select_signature(&rec)
                                                              : orec_select_idle(&rec);
  if (selected != 0) return -1;
  if (!projected && rec.expansion_method != orec_expansion_c) return 0;
  switch (rec.expansion_method) {
    case orec_expansion_a:
      return orec_expand_a(&rec);
    case orec_expansion_b:
      return orec_expand_b(&rec);
    case orec_expansion_c:
      return orec_preselect_c(&rec);
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

TARNWICK_API int32_t orec_recognition(orec_t *rec, const orec_image_t *image,
                                      const orec_rect_t *rect, uint16_t *codes,
                                      uint16_t *scores, int32_t count) {
  if (rec == nullptr) return OREC_ERR_BAD_RECOGNIZER;
  if (rec->base == nullptr || odic_base_num(rec->base) <= 0) return OREC_ERR_NO_CLASSES;
  if (rec->fine_method != orec_fine_gradient && rec->raw_features.empty() && rec->float_features.empty())
    return OREC_ERR_BAD_RECOGNIZER;
  if (image == nullptr || image->address == nullptr) return OREC_ERR_NO_IMAGE;
  if (codes == nullptr || scores == nullptr || rect == nullptr) return OREC_ERR_NO_RESULT;
  if (rect->width > orec_max_side || rect->height > orec_max_side) return OREC_ERR_RECT_TOO_LARGE;
  if ((rect->width < 5 && rect->height < 5) || rect->width <= 0 || rect->height <= 0)
    return OREC_ERR_RECT_TOO_SMALL;
  // A rectangle left of or above the image would make the extractor read
  // before the caller's rows.
  if (rect->x < 0 || rect->y < 0) return OREC_ERR_RECT_TOO_SMALL;
  const int32_t generation = rec->base->generation;
  if (generation < 2 || generation > 6) return OREC_ERR_EXTRACTION;

  if (extract(*rec, *image, *rect) != 0) return OREC_ERR_EXTRACTION;

  user_hider hider(*rec);
  if (uses_projection(*rec)) {
    const odic_base_t &base = *rec->base;
    orec_project(rec->proj16(), base.proj_dim, base.projection.data(), rec->raw_features.data(),
                 base.raw_dim);
    if (rec->use_user == 0) hider.hide();
  }
  if (preselect(*rec) != 0) return OREC_ERR_NO_RESULT;
  orec_fine_stage(rec);
  orec_output(rec, codes, scores, count, output_minimum);
  return TARNWICK_OK;
}

}  // extern "C"
