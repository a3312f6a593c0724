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
// constant, 20 eigenpairs, the distance constant.
constexpr size_t file_pair_at = 4 * 128 + 8;
constexpr size_t file_class_size = file_pair_at + odic_grad_eigenpairs * odic_grad_pair_size + 8;
static_assert(file_class_size == odic_grad_record_size, "a class block fills one record");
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

// Reads one class block into its record.
bool read_class(tw::Reader &in, uint8_t *record) {
  uint8_t block[file_class_size];
  if (!in.read(block, sizeof block)) return false;
  copy_f64(record + odic_grad_first_at, block + 4 * 128);
  copy_f64(record + odic_grad_second_at, block + file_class_size - 8);
  copy_f32s(record + odic_grad_mean_at, block, odic_grad_projected);
  for (size_t e = 0; e < odic_grad_eigenpairs; ++e) {
    const uint8_t *pair = block + file_pair_at + e * odic_grad_pair_size;
    uint8_t *to = record + odic_grad_pair_at + e * odic_grad_pair_size;
    copy_f64(to, pair);
    copy_f32s(to + 8, pair + 8, odic_grad_projected);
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

  tw::Array<float> projection;
  tw::Array<uint16_t> codes;
  tw::Array<uint8_t> records;
  if (!projection.allocate(odic_grad_projection_values) || !codes.allocate(classes) ||
      !records.allocate(classes * odic_grad_record_size))
    return odic_status_body;

  double sigma;
  if (!in.read_f32s(projection.data(), projection.size()) || !in.read_f64(sigma) ||
      !in.read_u16s(codes.data(), classes))
    return odic_status_body;
  for (size_t c = 0; c < classes; ++c)
    if (!read_class(in, records.data() + c * odic_grad_record_size)) return odic_status_body;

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

  tw::Array<float> columns, eigen;
  tw::Array<uint8_t> kept;
  if (!odic_grad_make_copies(projection.data(), records.data(), classes, columns, kept, eigen))
    return odic_status_body;

  base.class_count = n;
  base.codes = std::move(codes);
  base.grad_projection = std::move(projection);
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
