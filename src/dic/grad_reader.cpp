// Gradient dictionary bodies, generations 2 and 6.
//
// The body has a fixed size once the class count is known, so the whole of
// it is checked against the bytes that are left before anything is
// allocated: a truncated body, class blocks included, is refused.
#include "dic/grad_reader.h"

#include <cstring>
#include <utility>

#include "dic/gen6_reader.h"
#include "dic/grad_copies.h"

namespace {

constexpr int32_t score_code_p = 0x70;
constexpr int32_t score_code_q = 0x71;

// Bytes of one class block in the file: the mean, the preselection
// constant, 20 eigenpairs (a double weight and 128 floats each), the
// distance constant.
constexpr size_t file_pair_size = 8 + 4 * 128;
constexpr size_t file_pair_at = 4 * 128 + 8;
constexpr size_t file_class_size = file_pair_at + odic_grad_eigenpairs * file_pair_size + 8;
static_assert(file_class_size == 10928);
constexpr size_t trailer_size = 16;

void copy_f64(uint8_t *to, const uint8_t *from) {
  const double v = tw::le_f64(from);
  std::memcpy(to, &v, sizeof v);
}

void copy_f32s(uint8_t *to, const uint8_t *from, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const float v = tw::le_f32(from + 4 * i);
    std::memcpy(to + 4 * i, &v, sizeof v);
  }
}

// Reads the projection's 128 rows into the columns, one row at a time.
bool read_projection(tw::Reader &in, float *columns) {
  float row[odic_grad_feature];
  for (int32_t i = 0; i < odic_grad_projected; ++i) {
    if (!in.read_f32s(row, odic_grad_feature)) return false;
    odic_grad_set_row(columns, i, row);
  }
  return true;
}

// Reads one class block into its record and its eigenvectors by component.
bool read_class(tw::Reader &in, uint8_t *record, float *eigen) {
  uint8_t block[file_class_size];
  if (!in.read(block, sizeof block)) return false;
  copy_f64(record + odic_grad_first_at, block + 4 * 128);
  copy_f64(record + odic_grad_second_at, block + file_class_size - 8);
  copy_f32s(record + odic_grad_mean_at, block, odic_grad_projected);
  float vector[odic_grad_projected];
  for (int32_t e = 0; e < odic_grad_eigenpairs; ++e) {
    const uint8_t *pair = block + file_pair_at + static_cast<size_t>(e) * file_pair_size;
    copy_f64(record + odic_grad_weights_at + 8 * static_cast<size_t>(e), pair);
    for (int32_t i = 0; i < odic_grad_projected; ++i) vector[i] = tw::le_f32(pair + 8 + 4 * static_cast<size_t>(i));
    odic_grad_set_eigenvector(eigen, e, vector);
  }
  return true;
}

}  // namespace

int32_t odic_grad_read(tw::Reader &in, odic_base_t &base) noexcept {
  int32_t n;
  if (!in.read_i32(n) || n < 1 || n > odic_max_classes) return odic_status_body_codes;
  const size_t classes = static_cast<size_t>(n);
  const bool gen6 = base.generation == 6;

  // The body's size follows from n; refuse before allocating what the input
  // cannot fill (n is at most 32767, so nothing overflows).
  const size_t body = odic_grad_projection_values * 4 + 8 + classes * 2 +
                      classes * file_class_size + (gen6 ? trailer_size : 0);
  if (!in.can_read(body, 1)) return odic_status_body;

  tw::Array<float> columns, eigen;
  tw::Array<uint8_t> kept, records;
  tw::Array<uint16_t> codes;
  // Every value of these is read or derived below before anything uses it.
  if (!columns.allocate_for_overwrite(odic_grad_projection_values) ||
      !kept.allocate_for_overwrite(odic_grad_feature) || !codes.allocate(classes) ||
      !records.allocate_for_overwrite(classes * odic_grad_record_size) ||
      !eigen.allocate_for_overwrite(classes * odic_grad_eigen_values))
    return odic_status_body;

  double sigma;
  if (!read_projection(in, columns.data()) || !in.read_f64(sigma) || !in.read_u16s(codes.data(), classes))
    return odic_status_body;
  odic_grad_mark_kept(columns.data(), kept.data());
  for (size_t c = 0; c < classes; ++c)
    if (!read_class(in, records.data() + c * odic_grad_record_size, eigen.data() + c * odic_grad_eigen_values))
      return odic_status_body;

  odic_score_params score = base.score;
  int32_t score_code = score_code_q;
  if (gen6) {
    int32_t a, b, c;
    if (!in.read_i32(score_code) || !in.read_i32(a) || !in.read_i32(b) || !in.read_i32(c))
      return odic_status_body;
    // 'p': the trailer's three values are the score line, as in a 'q'
    // section of a generation-6 body; any other code takes the table.
    if (score_code == score_code_p) {
      if (!odic_score_from_line(a, b, c, score)) return odic_status_body;
    } else {
      odic_score_defaults(6, score_code, orec_fine_gradient, score);
    }
  } else {
    odic_score_defaults(2, score_code_q, orec_fine_gradient, score);
  }

  base.class_count = n;
  base.codes = std::move(codes);
  base.grad_sigma = sigma;
  base.grad_classes = std::move(records);
  base.grad_columns = std::move(columns);
  base.grad_kept = std::move(kept);
  base.grad_eigen = std::move(eigen);
  base.fine_method = orec_fine_gradient;
  base.score_code = score_code;
  base.score = score;
  return 0;
}
