/*
 * Summarises loaded base and user dictionaries as plain structs returned by value, reading the
 * records without changing them. For a base dictionary one function gives the general properties
 * and another the stage codes, optional tables and memory use; both depend on the layout to decide
 * which properties apply. Optional parts are mostly recognised by their arrays being non-empty,
 * since a layout leaves the arrays it does not use empty. A null dictionary gives back the struct
 * as its declaration initialises it.
 */
#include "dic/describe.h"

#include <algorithm>
#include <iterator>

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
  // Pairs alone are not enough: the frequency code must also be 'a' for bigrams to be reported.
  d.has_bigrams = base->frequency_code == 'a' && !base->freq_pairs.empty();
  d.has_biases = !base->biases.empty();
  // There is no default case, so a new odic_layout value needs its own case here to set the kind.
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
  // Both the layout and the fine method must fit: a gen6 dictionary with the gradient or a
  // subspace method reports false.
  d.sub_rectangle_recognition = (base->layout == odic_layout::gen6 ||
                                 base->layout == odic_layout::gen34) &&
                                (base->fine_method == orec_fine_projection ||
                                 base->fine_method == orec_fine_weighted);
  // Base and user classes share one range of signed 16-bit indices, so a base of 3000 classes
  // leaves 32767 - 3000 = 29767 for the user.
  d.user_capacity_max = odic_max_classes - base->class_count;
  return d;
}

namespace {

template <class T>
size_t bytes_of(const tw::Array<T> &a) {
  // size() counts elements here, hence the factor; the overload for byte blocks below needs none.
  return a.size() * sizeof(T);
}
size_t bytes_of(const tw::ByteBlock &b) { return b.size(); }

}  // namespace

odic_contents odic_list_contents(const odic_base_t *base) noexcept {
  odic_contents c;
  if (base == nullptr) return c;
  const odic_base_t &b = *base;
  // The source array sets the length of the copy, so c.header must have room for its 32 bytes.
  std::copy(std::begin(b.header), std::end(b.header), c.header);
  // False for the gradient layout and for generation 5, which has no body.
  c.vector_features = b.layout == odic_layout::gen6 || b.layout == odic_layout::gen34 ||
                      b.layout == odic_layout::num2;
  c.mesh_lead_in = b.layout == odic_layout::gen6;
  c.feature_type = b.feature_type;
  c.projection_code = b.projection_code;
  c.coarse_method = b.coarse_method;
  c.expansion_method = b.expansion_method;
  c.bias_code = b.bias_code;
  c.frequency_code = b.frequency_code;
  c.score_code = b.score_code;
  c.has_projection = !b.projection.empty();
  c.has_rejection_masks = !b.rejection_masks.empty();
  c.neighbour_width = b.neighbour_width;
  // Copies five values, the length of the array in the base record; the destination must hold at
  // least as many.
  std::copy(std::begin(b.expansion_params), std::end(b.expansion_params), c.expansion_params);
  c.score = b.score;
  c.bigram_pairs = b.freq_pairs.size();
  c.memory_bytes = sizeof(odic_base_t) + bytes_of(b.codes) + bytes_of(b.projection) +
                   bytes_of(b.class_records) + bytes_of(b.templates) +
                   bytes_of(b.signature_thresholds) + bytes_of(b.rejection_masks) +
                   bytes_of(b.neighbours) + bytes_of(b.group_sizes) + bytes_of(b.group_starts) +
                   bytes_of(b.group_members) + bytes_of(b.biases) + bytes_of(b.freq_offsets) +
                   bytes_of(b.freq_counts) + bytes_of(b.freq_pairs) +
                   bytes_of(b.grad_columns) + bytes_of(b.grad_kept) + bytes_of(b.grad_classes) +
                   bytes_of(b.grad_eigen);
  return c;
}

odic_user_description odic_describe_user(const odic_user_t *user) noexcept {
  odic_user_description d;
  if (user == nullptr) return d;
  const odic_user_t &u = *user;
  std::copy(std::begin(u.header), std::end(u.header), d.header);
  d.generation = u.generation;
  d.language = u.language;
  d.count = u.count;
  d.capacity = u.capacity;
  d.method = u.method;
  d.raw_dim = u.raw_dim;
  d.proj_dim = u.proj_dim;
  d.axis_count = u.axis_count;
  d.has_biases = !u.biases.empty();
  // sizeof covers the fields stored in the record itself, and the array sums add the elements held
  // outside it.
  d.memory_bytes = sizeof(odic_user_t) + bytes_of(u.codes) + bytes_of(u.slots) +
                   bytes_of(u.vectors) + bytes_of(u.biases);
  return d;
}

int32_t odic_user_language(const odic_user_t *user) noexcept {
  // A null user gives -2 in place of a language.
  return user == nullptr ? -2 : user->language;
}
