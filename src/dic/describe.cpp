#include "dic/describe.h"

#include "dic/base.h"
#include "user/user.h"

odic_description odic_describe(const odic_base_t *base) noexcept {
  odic_description d;
  if (base == nullptr) return d;
  d.generation = base->generation;
  d.language = base->language;
  d.class_count = base->class_count;
  d.fine_method = base->fine_method;
  d.raw_dim = base->raw_dim;
  d.proj_dim = base->proj_dim;
  d.axis_count = base->axis_count;
  d.has_bigrams = base->frequency_code == 'a' && !base->freq_pairs.empty();
  d.has_biases = !base->biases.empty();
  switch (base->layout) {
    case odic_layout::gen6:
    case odic_layout::gen34:
      // The generation-4 numeral dictionary shares the generation-3/4 body.
      d.kind = base->language == 4 ? odic_kind::numeral : odic_kind::general;
      break;
    case odic_layout::gradient: d.kind = odic_kind::gradient; break;
    case odic_layout::num2: d.kind = odic_kind::numeral; break;
    case odic_layout::gen5: d.kind = odic_kind::empty; break;
  }
  // Generation-2 numeral dictionaries hold the Unicode code points of their
  // digits; every other dictionary names its code set in its language field.
  d.code_language = base->layout == odic_layout::num2 ? 3 : base->language;
  d.sub_rectangle_recognition = (base->layout == odic_layout::gen6 ||
                                 base->layout == odic_layout::gen34) &&
                                (base->fine_method == '!' || base->fine_method == '"');
  return d;
}

int32_t odic_user_language(const odic_user_t *user) noexcept {
  return user == nullptr ? -2 : user->language;
}
