// Adding a trained sample to a user dictionary: the sample's own projected
// feature vector becomes the entry's reference vector, and the shape data
// (axis vectors, and weights for method '"') come from the nearest base class.
#include <cstddef>
#include <cstring>

#include "dic/base.h"
#include "dic/gen34_reader.h"
#include "rec/preselect.h"
#include "rec/recognizer.h"
#include "rec/tighten.h"
#include "user/user.h"

namespace {

// Whether samples for `user` can be taken from `base`, judged by the base
// generation; also that the base carries everything the add reads.
bool user_fits(const odic_base_t &base, const odic_user_t &user) noexcept {
  if (user.writable != 1 || user.attach_count != 0) return false;
  switch (base.generation) {
    case 6: {
      if (base.layout != odic_layout::gen6) return false;
      if (user.generation != 6 || user.language != base.language ||
          user.method != base.fine_method || user.raw_dim != base.raw_dim ||
          user.proj_dim != base.proj_dim || user.axis_count != base.axis_count)
        return false;
      const size_t n = base.class_count > 0 ? static_cast<size_t>(base.class_count) : 0;
      if (base.class_records.size() < n) return false;
      for (size_t c = 0; c < n; ++c) {
        const odic_class_record &r = base.class_records[c];
        if (r.ref == nullptr || (user.axis_count > 0 && r.axes == nullptr) ||
            (user.method == orec_fine_weighted && user.axis_count > 0 && r.weights == nullptr))
          return false;
      }
      const size_t matrix = static_cast<size_t>(base.raw_dim) * static_cast<size_t>(base.raw_dim);
      return base.proj_dim == base.raw_dim || base.projection.size() >= matrix;
    }
    case 3:
    case 4: {
      // Generation 3 takes generation-3 user dictionaries of any language,
      // generation 4 those of generation 3 or 4 and the same language (so
      // never the numeral dictionary, language 4); their entries are
      // completed from the fixed 120-value templates (values 24..119).
      if (base.layout != odic_layout::gen34 || base.fine_method != 0) return false;
      const bool fits = base.generation == 3
                            ? user.generation == 3
                            : (user.generation == 3 || user.generation == 4) &&
                                  user.language == base.language;
      if (!fits) return false;
      const size_t n = base.class_count > 0 ? static_cast<size_t>(base.class_count) : 0;
      return user.proj_dim == odic_gen34_proj_dim && user.axis_count == odic_gen34_axes &&
             user.method == orec_fine_projection && user.raw_dim == odic_gen34_raw_dim &&
             base.templates.size() >= n * 2 * odic_gen34_template_values &&
             base.projection.size() >=
                 static_cast<size_t>(odic_gen34_raw_dim * odic_gen34_raw_dim);
    }
    default:
      // Generation 2 holds no templates to complete an entry with, and
      // generation 5 has no user dictionaries at all.
      return false;
  }
}

// The reference vector, axis vectors and axis weights of base class c: from
// the class records, or from the fixed 120-value templates of generations 3
// and 4 (reference vector, then the axes from value 24 on, no weights).
struct class_view {
  const int16_t *ref;
  const int16_t *axes;
  const int16_t *weights;
};

class_view class_of(const odic_base_t &base, int32_t c) noexcept {
  const size_t i = static_cast<size_t>(c);
  if (base.layout == odic_layout::gen34) {
    const int16_t *t =
        reinterpret_cast<const int16_t *>(base.templates.data()) + i * odic_gen34_template_values;
    return {t, t + odic_gen34_proj_dim, nullptr};
  }
  const odic_class_record &r = base.class_records[i];
  return {r.ref, r.axes, r.weights};
}

// Capacity of a user dictionary in slots.
int32_t user_capacity(const odic_user_t &user) noexcept {
  return user.generation == 6 ? user.capacity : odic_user_fixed_capacity;
}

// Index of the base class whose reference vector is nearest to `sample` by
// the squared Euclidean distance. The sum is kept in 32 bits: it wraps modulo
// 2^32 and is compared as a signed value against a running minimum that
// starts at 0x7FFFFFFF; on equal sums the lower index wins.
int32_t nearest_class(const odic_base_t &base, const int16_t *sample, int32_t P) noexcept {
  int32_t best = 0;
  int32_t best_sum = 0x7FFFFFFF;
  for (int32_t c = 0; c < base.class_count; ++c) {
    const int16_t *ref = class_of(base, c).ref;
    uint32_t sum = 0;
    for (int32_t i = 0; i < P; ++i) {
      const uint32_t d = static_cast<uint32_t>(int32_t{sample[i]} - int32_t{ref[i]});
      sum += d * d;
    }
    const int32_t value = static_cast<int32_t>(sum);
    if (value < best_sum) {
      best_sum = value;
      best = c;
    }
  }
  return best;
}

}  // namespace

extern "C" {

TARNWICK_API int32_t odic_user_add(odic_base_t *base, odic_user_t *user, const orec_image_t *image,
                                   orec_rect_t *rect, uint32_t code) {
  if (base == nullptr || user == nullptr || image == nullptr || image->address == nullptr ||
      rect == nullptr)
    return ODIC_USER_ADD_ERR_ARGUMENT;
  if (base->generation < 2 || base->generation > 6) return ODIC_USER_ADD_ERR_INCOMPATIBLE;
  if (!user_fits(*base, *user)) return ODIC_USER_ADD_ERR_INCOMPATIBLE;
  if (odic_user_num(user) >= user_capacity(*user)) return ODIC_USER_ADD_ERR_ARGUMENT;
  const int32_t base_n = odic_base_num(base);
  if (base_n == 0) return ODIC_USER_ADD_ERR_NO_CLASSES;
  if (base_n < 0 || odic_user_num(user) < 0) return ODIC_USER_ADD_ERR_COUNT;
  const uint16_t code16 = static_cast<uint16_t>(code);
  if (code16 == 0 || code16 == 0xFFFF) return ODIC_USER_ADD_ERR_CODE;
  if (rect->x < 0 || rect->y < 0 || rect->width <= 0 || rect->height <= 0)
    return ODIC_USER_ADD_ERR_TOO_SMALL;
  if (orec_tighten(image, rect) != 0) return ODIC_USER_ADD_ERR_NO_INK;
  if (rect->width > orec_max_side || rect->height > orec_max_side)
    return ODIC_USER_ADD_ERR_TOO_LARGE;
  if (rect->width < 5 && rect->height < 5) return ODIC_USER_ADD_ERR_TOO_SMALL;

  const int32_t R = user->raw_dim, P = user->proj_dim, K = user->axis_count;
  // The raw buffer has room for 32-bit elements, so even an extractor with
  // float output cannot write past it.
  tw::Array<int16_t> raw, projected;
  if (!raw.allocate(2 * static_cast<size_t>(R)) || !projected.allocate(static_cast<size_t>(P)))
    return ODIC_USER_ADD_ERR_ARGUMENT;
  if (base->extractor == nullptr) return ODIC_USER_ADD_ERR_ARGUMENT;
  const unsigned char *row0 =
      image->address + static_cast<ptrdiff_t>(rect->y) * image->bytes_per_row;
  if (base->extractor(row0, image->bytes_per_row, rect->height, rect->x, rect->width, raw.data(),
                      nullptr) != 0)
    return ODIC_USER_ADD_ERR_ARGUMENT;
  orec_project(projected.data(), P, base->projection.data(), raw.data(), R);

  const class_view nearest = class_of(*base, nearest_class(*base, projected.data(), P));
  const size_t s = static_cast<size_t>(user->count);
  const size_t p = static_cast<size_t>(P), k = static_cast<size_t>(K);
  int16_t *entry = user->vectors.data() + s * static_cast<size_t>(user->entry_values());
  std::memcpy(entry, projected.data(), p * sizeof(int16_t));
  if (k > 0) std::memcpy(entry + p, nearest.axes, k * p * sizeof(int16_t));
  if (user->method == orec_fine_weighted && k > 0)
    std::memcpy(entry + p * (k + 1), nearest.weights, k * sizeof(int16_t));
  user->codes[s] = code16;
  if (!user->biases.empty()) user->biases[s] = odic_user_default_bias;
  user->count += 1;
  return TARNWICK_OK;
}

}  // extern "C"
