// The recognizer object: creation, destruction and the mode switch.
//
// Creation checks that the user dictionary fits the base dictionary, fixes
// the stage codes, and turns the dictionaries' per-class data into uniform
// lookup tables over the class space (base classes, then user slots), so that
// recognition reads every class the same way and allocates nothing.
#include "rec/recognizer.h"

#include <cstddef>
#include <cstring>
#include <mutex>

#include "dic/gen34_reader.h"
#include "rec/distance.h"
#include "rec/grad_method.h"
#include "rec/subspace_log.h"

namespace {

bool known_generation(int32_t g) { return g >= 2 && g <= 6; }

// Whether `user` may be attached to `base`, judged by the base generation.
bool user_fits(const odic_base_t &base, const odic_user_t &user) {
  switch (base.generation) {
    case 2:
    case 3:
      return user.generation == base.generation;
    case 4:
      return (user.generation == 4 || user.generation == 3) && user.language == base.language;
    case 6:
      return user.generation == 6 && user.language == base.language &&
             user.method == base.fine_method && user.raw_dim == base.raw_dim &&
             user.proj_dim == base.proj_dim && user.axis_count == base.axis_count;
    default:
      return false;
  }
}

// A user dictionary whose arrays match its own declared sizes; anything else
// would make the tables below reach past its arrays.
bool user_consistent(const odic_user_t &user) {
  if (user.capacity < 1 || user.count < 0 || user.count > user.capacity) return false;
  const size_t cap = static_cast<size_t>(user.capacity);
  if (user.codes.size() < cap || user.slots.size() < cap) return false;
  return user.biases.empty() || user.biases.size() >= cap;
}

// The arrays of a generation-6 base dictionary that recognition indexes by
// class or by dimension must be as long as the counts say. The loader makes
// them so; a dictionary that is not is refused rather than read past its end.
bool gen6_base_consistent(const odic_base_t &b) {
  const int32_t n = b.class_count;
  if (n < 1 || n > odic_max_classes) return false;
  if (b.raw_dim < 1 || b.proj_dim < 1 || b.proj_dim > b.raw_dim || b.axis_count < 0) return false;
  const size_t un = static_cast<size_t>(n);
  const size_t P = static_cast<size_t>(b.proj_dim), R = static_cast<size_t>(b.raw_dim);
  if (b.codes.size() < un || b.class_records.size() < un) return false;
  if (b.extractor == nullptr) return false;
  if (P != R && b.projection.size() < P * R) return false;
  auto short_of = [](const auto &array, size_t need) { return !array.empty() && array.size() < need; };
  if (short_of(b.biases, un) || short_of(b.rejection_masks, un) ||
      short_of(b.signature_thresholds, P) || short_of(b.group_sizes, un) ||
      short_of(b.group_starts, un))
    return false;
  if (!b.neighbours.empty() &&
      (b.neighbour_width < 0 ||
       b.neighbours.size() < un * static_cast<size_t>(b.neighbour_width)))
    return false;
  for (size_t i = 0; i < un; ++i) {
    const odic_class_record &r = b.class_records[i];
    if (b.fine_method == orec_fine_subspace_log) {
      if (r.float_ref == nullptr || (b.axis_count > 0 && r.float_axes == nullptr)) return false;
      continue;
    }
    if (r.ref == nullptr || (b.axis_count > 0 && r.axes == nullptr)) return false;
    if (b.fine_method == orec_fine_weighted && r.weights == nullptr && b.axis_count > 0) return false;
  }
  return b.fine_method != orec_fine_subspace_log || b.work_size > 0;
}

// The generation-3/4 layout: the general dictionaries hold 120-value
// templates, a 64 x 64 projection and a type-0 extractor; the numeral
// dictionary holds '#' class records and an extractor with a work area.
bool gen34_base_consistent(const odic_base_t &b) {
  const int32_t n = b.class_count;
  if (n < 1 || n > odic_max_classes || b.extractor == nullptr) return false;
  const size_t un = static_cast<size_t>(n);
  if (b.codes.size() < un) return false;
  auto short_of = [](const auto &array, size_t need) { return !array.empty() && array.size() < need; };
  if (short_of(b.biases, un) || short_of(b.rejection_masks, un) ||
      short_of(b.signature_thresholds, static_cast<size_t>(b.proj_dim > 8 ? 8 : b.proj_dim)))
    return false;
  if (!b.neighbours.empty() &&
      (b.neighbour_width < 0 ||
       b.neighbours.size() < un * static_cast<size_t>(b.neighbour_width)))
    return false;
  if (b.fine_method == orec_fine_subspace_log) {
    if (b.work_size <= 0 || b.raw_dim != b.proj_dim || b.class_records.size() < un) return false;
    for (size_t i = 0; i < un; ++i) {
      const odic_class_record &r = b.class_records[i];
      if (r.float_ref == nullptr || (b.axis_count > 0 && r.float_axes == nullptr)) return false;
    }
    return true;
  }
  return b.raw_dim == odic_gen34_raw_dim && b.proj_dim == odic_gen34_proj_dim &&
         b.axis_count == odic_gen34_axes &&
         b.projection.size() >= static_cast<size_t>(odic_gen34_raw_dim * odic_gen34_raw_dim) &&
         b.templates.size() >= un * 2 * odic_gen34_template_values;
}

// Fills the per-class tables of the methods '!' and '"' from the base class
// records and then the user slot records.
bool build_projection_tables(orec_t &rec, bool weighted) {
  const size_t space = static_cast<size_t>(rec.class_space);
  if (!rec.class_refs.allocate(space) || !rec.class_axes.allocate(space)) return false;
  if (weighted && !rec.class_weights.allocate(space)) return false;
  const odic_base_t &base = *rec.base;
  const size_t n = static_cast<size_t>(base.class_count);
  for (size_t i = 0; i < n; ++i) {
    const odic_class_record &r = base.class_records[i];
    rec.class_refs[i] = r.ref;
    rec.class_axes[i] = r.axes;
    if (weighted) rec.class_weights[i] = r.weights;
  }
  if (rec.user != nullptr) {
    const size_t x = static_cast<size_t>(rec.user->capacity);
    for (size_t j = 0; j < x; ++j) {
      const odic_class_record &r = rec.user->slots[j];
      rec.class_refs[n + j] = r.ref;
      rec.class_axes[n + j] = r.axes;
      if (weighted) rec.class_weights[n + j] = r.weights;
    }
  }
  return true;
}

// The per-class tables of method '#' from the base class records (the user
// dictionaries hold no floating-point entries), the float feature buffer
// and the extractor's work area.
bool build_float_tables(orec_t &rec) {
  const odic_base_t &base = *rec.base;
  const size_t n = static_cast<size_t>(base.class_count);
  if (!rec.float_features.allocate(static_cast<size_t>(base.raw_dim)) ||
      !rec.float_refs.allocate(n) || !rec.float_axes.allocate(n) || !rec.float_third.allocate(n) ||
      !rec.float_aux1.allocate(n) || !rec.float_aux2.allocate(n) ||
      !rec.float_scale.allocate(n) || !rec.float_factor.allocate(n) ||
      !rec.float_offset.allocate(n))
    return false;
  for (size_t i = 0; i < n; ++i) {
    const odic_class_record &r = base.class_records[i];
    rec.float_refs[i] = r.float_ref;
    rec.float_axes[i] = r.float_axes;
    rec.float_third[i] = r.float_third;
    rec.float_aux1[i] = r.aux1;
    rec.float_aux2[i] = r.aux2;
    rec.float_scale[i] = r.scale;
    rec.float_factor[i] = r.factor;
    rec.float_offset[i] = r.offset;
  }
  const size_t B = static_cast<size_t>(base.axis_count);
  if (B > 0) {
    if (!rec.float_axis_lengths.allocate(n * B)) return false;
    for (size_t i = 0; i < n; ++i)
      orec_axis_lengths(base.class_records[i].float_axes, base.axis_count, base.proj_dim,
                        rec.float_axis_lengths.data() + i * B);
  }
  rec.extractor_work_size = base.work_size;
  return rec.extractor_work.allocate(static_cast<size_t>(base.work_size));
}

bool build_bias_table(orec_t &rec) {
  const odic_base_t &base = *rec.base;
  if (base.biases.empty()) return true;
  if (!rec.class_bias.allocate(static_cast<size_t>(rec.class_space))) return false;
  const size_t n = static_cast<size_t>(base.class_count);
  for (size_t i = 0; i < n; ++i) rec.class_bias[i] = &base.biases[i];
  if (rec.user != nullptr) {
    const size_t x = static_cast<size_t>(rec.user->capacity);
    for (size_t j = 0; j < x; ++j) rec.class_bias[n + j] = &rec.user->biases[j];
  }
  return true;
}

// Recognizers over one dictionary may be created from several threads; the
// packed copy is made once, under this lock.
std::mutex packing;

// Points the base classes' reference vectors of a generation-6 '!' or '"'
// recognizer at the dictionary's packed copy, making it on first use. The
// coarse stage then reads the references of the admitted classes in
// ascending addresses, which the processor's prefetching follows, instead of
// one scattered record after another. False when the copy cannot be had.
bool use_packed_refs(orec_t &rec) {
  odic_base_t &base = *rec.base;
  const size_t n = static_cast<size_t>(base.class_count), P = static_cast<size_t>(base.proj_dim);
  std::lock_guard<std::mutex> lock(packing);
  if (base.packed_refs.empty()) {
    tw::Array<int16_t> packed;
    if (!packed.allocate_for_overwrite(n * P)) return false;
    for (size_t i = 0; i < n; ++i)
      std::memcpy(packed.data() + i * P, base.class_records[i].ref, P * sizeof(int16_t));
    base.packed_refs = std::move(packed);
  }
  for (size_t i = 0; i < n; ++i) rec.class_refs[i] = base.packed_refs.data() + i * P;
  return true;
}

// The generation-6 layout with the methods '!' and '"'.
bool build_gen6(orec_t &rec) {
  const odic_base_t &base = *rec.base;
  rec.set_stages({base.feature_type, base.projection_code, base.fine_method, base.coarse_method,
                  base.expansion_method, base.bias_code, base.frequency_code, base.score_code});

  if (rec.fine_method == orec_fine_subspace_log) return build_float_tables(rec) && build_bias_table(rec);

  const size_t R = static_cast<size_t>(base.raw_dim), P = static_cast<size_t>(base.proj_dim);
  if (!rec.raw_features.allocate(R) || !rec.proj_features.allocate(P)) return false;

  switch (rec.fine_method) {
    case orec_fine_projection:
      if (!build_projection_tables(rec, false)) return false;
      break;
    case orec_fine_weighted:
      if (!build_projection_tables(rec, true)) return false;
      break;
    default:
      return false;
  }
  return build_bias_table(rec);
}

// The generation-3/4 layout with its fixed stage codes: the numeral
// dictionary runs '#' over the sixteen-direction features; the general ones
// run '!' with signature selection and expansion 'A' over the 120-value
// templates, whose user slots follow the base classes.
bool build_gen34(orec_t &rec) {
  const odic_base_t &base = *rec.base;
  if (base.fine_method == orec_fine_subspace_log) {
    rec.set_stages({2, orec_projection_none, orec_fine_subspace_log, orec_coarse_idle,
                    orec_expansion_none, orec_bias_none, orec_frequency_none,
                    orec_score_dictionary});
    return build_float_tables(rec) && build_bias_table(rec);
  }
  rec.set_stages({0, orec_projection_matrix, orec_fine_projection, orec_coarse_signature,
                  orec_expansion_a, orec_bias_class, orec_frequency_bigram, orec_score_builtin});

  const size_t R = static_cast<size_t>(base.raw_dim), P = static_cast<size_t>(base.proj_dim);
  if (!rec.raw_features.allocate(R) || !rec.proj_features.allocate(P)) return false;
  const size_t space = static_cast<size_t>(rec.class_space);
  if (!rec.class_refs.allocate(space) || !rec.class_axes.allocate(space)) return false;
  const int16_t *templates = reinterpret_cast<const int16_t *>(base.templates.data());
  const size_t n = static_cast<size_t>(base.class_count);
  for (size_t i = 0; i < n; ++i) {
    rec.class_refs[i] = templates + i * odic_gen34_template_values;
    rec.class_axes[i] = rec.class_refs[i] + odic_gen34_proj_dim;
  }
  if (rec.user != nullptr) {
    const size_t x = static_cast<size_t>(rec.user->capacity);
    for (size_t j = 0; j < x; ++j) {
      rec.class_refs[n + j] = rec.user->slots[j].ref;
      rec.class_axes[n + j] = rec.user->slots[j].axes;
    }
  }
  return build_bias_table(rec);
}

// The generation-2 numeral layout: its records must be there for every
// class with all three references, and its extractor must report a work area.
bool num2_base_consistent(const odic_base_t &b) {
  const int32_t n = b.class_count;
  if (n < 1 || n > odic_max_classes || b.raw_dim < 1 || b.proj_dim != b.raw_dim) return false;
  if (b.extractor == nullptr || b.work_size <= 0) return false;
  const size_t un = static_cast<size_t>(n);
  if (b.codes.size() < un || b.class_records.size() < un) return false;
  for (size_t i = 0; i < un; ++i) {
    const odic_class_record &r = b.class_records[i];
    if (r.ref == nullptr || r.weights == nullptr || (b.axis_count > 0 && r.axes == nullptr))
      return false;
  }
  return true;
}

// The generation-2 numeral layout, method '$': fixed stage codes, the raw
// feature buffer, the per-class tables with scale and offset, and the
// extractor's work area.
bool build_num2(orec_t &rec) {
  const odic_base_t &base = *rec.base;
  rec.set_stages({3, orec_projection_none, orec_fine_subspace_fixed, orec_coarse_idle,
                  orec_expansion_none, orec_bias_none, orec_frequency_none, orec_score_dictionary});

  if (!rec.raw_features.allocate(static_cast<size_t>(base.raw_dim))) return false;
  const size_t n = static_cast<size_t>(base.class_count);
  if (!rec.class_refs.allocate(n) || !rec.class_axes.allocate(n) ||
      !rec.class_weights.allocate(n) || !rec.class_scale.allocate(n) ||
      !rec.class_offset.allocate(n))
    return false;
  for (size_t i = 0; i < n; ++i) {
    const odic_class_record &r = base.class_records[i];
    rec.class_refs[i] = r.ref;
    rec.class_axes[i] = r.axes;
    rec.class_weights[i] = r.weights;
    rec.class_scale[i] = r.num_scale;
    rec.class_offset[i] = r.num_offset;
  }
  rec.extractor_work_size = base.work_size;
  return rec.extractor_work.allocate(static_cast<size_t>(base.work_size));
}

}  // namespace

extern "C" {

TARNWICK_API orec_t *orec_new(odic_base_t *base, odic_user_t *user) {
  if (base == nullptr) return nullptr;
  orec_processor_check();

  if (user != nullptr && !user_fits(*base, *user)) return nullptr;
  if (base->generation == 5 || !known_generation(base->generation)) return nullptr;

  const odic_layout layout = odic_layout_of(base->generation, base->language);
  switch (layout) {
    case odic_layout::gen6:
      if (!gen6_base_consistent(*base)) return nullptr;
      break;
    case odic_layout::num2:
      // Its tables cover the base classes only: user slots could not be
      // scored, so a user dictionary is refused.
      if (user != nullptr || !num2_base_consistent(*base)) return nullptr;
      break;
    case odic_layout::gradient:
      // Its tables cover the base classes only: a user dictionary is refused.
      if (user != nullptr || !orec_grad_base_usable(*base)) return nullptr;
      break;
    case odic_layout::gen34:
      // The numeral dictionary's tables cover the base classes only.
      if (!gen34_base_consistent(*base) || (user != nullptr && base->fine_method == orec_fine_subspace_log))
        return nullptr;
      break;
    case odic_layout::gen5:
    default:
      return nullptr;
  }

  // An editable user dictionary serves one recognizer at a time, and its
  // biases must be there exactly when the base dictionary has them. User
  // slots are indexed by signed 16-bit class indices after the base classes.
  if (user != nullptr) {
    if (!user_consistent(*user)) return nullptr;
    if (user->writable == 1 && user->attach_count != 0) return nullptr;
    if (user->biases.empty() != base->biases.empty()) return nullptr;
    if (int64_t{base->class_count} + user->capacity > odic_max_classes) return nullptr;
  }

  tw::Owned<orec_t> rec(tw::make<orec_t>());
  if (!rec) return nullptr;
  rec->base = base;
  rec->user = user;
  rec->class_space = base->class_count + (user != nullptr ? user->capacity : 0);

  const size_t space = static_cast<size_t>(rec->class_space);
  if (!rec->candidates.allocate(space) || !rec->class_state.allocate(space) ||
      (base->proj_dim > 0 &&
       !rec->projection_work.allocate(static_cast<size_t>(base->proj_dim))))
    return nullptr;

  bool built = false;
  switch (layout) {
    case odic_layout::gradient: built = orec_grad_build(*rec.get()); break;
    case odic_layout::num2: built = build_num2(*rec.get()); break;
    case odic_layout::gen34: built = build_gen34(*rec.get()); break;
    default: built = build_gen6(*rec.get()); break;
  }
  if (!built) return nullptr;
  // Last, so that a recognizer that cannot be made leaves the dictionary as
  // it was.
  if (layout == odic_layout::gen6 &&
      (rec->fine_method == orec_fine_projection || rec->fine_method == orec_fine_weighted) &&
      !use_packed_refs(*rec.get()))
    return nullptr;

  rec->signature = 0;
  rec->candidate_count = 0;
  rec->restrict_count = 0;
  rec->best_distance = 0x0FFFFFFF;
  rec->best_class = 0;
  rec->use_user = 1;
  rec->user_visible = true;

  base->ref_count += 1;
  if (user != nullptr) user->attach_count += 1;
  return rec.release();
}

TARNWICK_API int32_t orec_delete(orec_t *rec) {
  if (rec == nullptr) return -1;
  if (rec->base != nullptr) rec->base->ref_count -= 1;
  if (rec->user != nullptr) rec->user->attach_count -= 1;
  tw::destroy(rec);
  return 0;
}

TARNWICK_API int32_t orec_mode_set(orec_t *rec, const int32_t *mode) {
  if (rec == nullptr || mode == nullptr) return -1;
  if (mode[0] == 1) rec->use_user = mode[1] != 0 ? 1 : 0;
  return 0;
}

}  // extern "C"
