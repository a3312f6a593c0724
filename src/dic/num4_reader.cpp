// The generation-4 numeral lead-in and the preparation of its model.
#include "dic/num4_reader.h"

#include <cmath>
#include <cstring>

#include "dic/array_read.h"
#include "dic/gen34_reader.h"
#include "dic/gen6_reader.h"
#include "feat/extractor.h"

namespace {

constexpr size_t D = odic_num4_dim;

// Floats of one class in the class block: reference vector, per-dimension
// values, then the axis vectors.
size_t class_floats(size_t K) { return (K + 2) * D; }

// Reads the classes into the block and the records. false for a short read.
bool read_classes(tw::Reader &in, odic_base_t &b) {
  const size_t n = static_cast<size_t>(b.class_count), K = static_cast<size_t>(b.axis_count);
  float *block = reinterpret_cast<float *>(b.templates.writable());
  for (size_t c = 0; c < n; ++c) {
    float *f = block + c * class_floats(K);
    odic_class_record &r = b.class_records[c];
    r.float_ref = f;
    r.float_third = f + D;
    r.float_axes = K > 0 ? f + 2 * D : nullptr;
    if (!in.read_u16s(&b.codes[c], 1) || !in.read_f32s(f, D) || !in.read_f32s(f + D, D) ||
        !in.read_f32s(f + 2 * D, K * D))
      return false;
  }
  // One value per class that the preparation replaces: read past them.
  return in.skip(4 * n);
}

// Regularizes the per-dimension values with the common term r (the mean
// per-dimension value over all classes, times 500 x 0.002), scales the axes
// by the square roots of the regularized values, and derives scale, factor
// and offset. Every sum and quotient in extended precision, rounded to float
// only when stored. false when the mean is 0 or not finite.
bool prepare(odic_base_t &b) {
  const size_t n = static_cast<size_t>(b.class_count), K = static_cast<size_t>(b.axis_count);
  const long double c = odic_num4_class_weight;
  long double sum = 0;
  float *block = reinterpret_cast<float *>(b.templates.writable());
  for (size_t i = 0; i < n; ++i) {
    const float *v = block + i * class_floats(K) + D;
    for (size_t j = 0; j < D; ++j) sum += v[j];
  }
  const long double m = sum / (static_cast<long double>(n) * D);
  if (m == 0 || !std::isfinite(m)) return false;

  for (size_t i = 0; i < n; ++i) {
    odic_class_record &rec = b.class_records[i];
    float *v = block + i * class_floats(K) + D;
    float *axes = v + D;
    const float r = static_cast<float>(c * m * 0.002L);
    rec.aux1 = static_cast<uint32_t>(odic_num4_class_weight);
    rec.scale = static_cast<float>(c + D + 499);
    rec.factor = static_cast<float>(1.0L / (c * m));
    // The offset takes the values as read; the axis scaling the regularized
    // ones. Axis k is paired with per-dimension value k.
    long double offset = 0;
    for (size_t k = 0; k < K; ++k) offset += std::log(static_cast<long double>(v[k]) + r);
    rec.offset = static_cast<float>(offset);
    for (size_t j = 0; j < D; ++j) {
      const long double x = v[j];
      v[j] = static_cast<float>(x / (x + r));
    }
    for (size_t k = 0; k < K; ++k) {
      const long double root = std::sqrt(static_cast<long double>(v[k]));
      float *axis = axes + k * D;
      for (size_t j = 0; j < D; ++j) axis[j] = static_cast<float>(axis[j] * root);
    }
  }
  return true;
}

int32_t read_leadin(tw::Reader &in, odic_base_t &b) {
  b.raw_dim = b.proj_dim = odic_num4_dim;
  int32_t k;
  if (!in.read_i32(k) || k < 0 || k > odic_num4_dim) return odic_status_body;
  b.axis_count = k;
  const uint64_t n = static_cast<uint64_t>(b.class_count), K = static_cast<uint64_t>(k);
  // Codes, the class blocks and the per-class values must all be there.
  if (!odic::fits(in, n, 2 + 4 * class_floats(K) + 4)) return odic_status_body;
  if (!b.codes.allocate(static_cast<size_t>(n))) return odic_status_body;
  if (!b.class_records.allocate(static_cast<size_t>(n)) ||
      !b.templates.allocate(static_cast<size_t>(n) * 4 * class_floats(K)))
    return odic_status_body_codes;
  if (!read_classes(in, b) || !prepare(b)) return odic_status_body;

  b.fine_method = orec_fine_subspace_log;
  int work = 0;
  b.extractor = ofeat_select(2, 6, 6, 16, 9, &work);
  if (b.extractor == nullptr || work <= 0) return odic_status_body;
  b.work_size = work;
  b.score_code = orec_score_dictionary;
  odic_score_defaults(4, b.score_code, b.fine_method, b.score);
  return 0;
}

}  // namespace

int32_t odic_num4_read_leadin(tw::Reader &in, odic_base_t &base) noexcept {
  const int32_t n = base.class_count;
  const int32_t status = read_leadin(in, base);
  if (status != 0) {
    odic_gen34_reset(base);
    base.class_count = n;
  }
  return status;
}

int32_t odic_num4_read_image(tw::Reader &in, odic_base_t &base) noexcept {
  odic_gen34_reset(base);
  int32_t n;
  if (!in.read_i32(n) || n < 1 || n > odic_max_classes) return odic_status_body_codes;
  base.class_count = n;
  const int32_t status = read_leadin(in, base);
  if (status != 0) odic_gen34_reset(base);
  return status;
}
