// Generation-2 numeral base dictionary bodies.
#include "dic/num2_reader.h"

#include <cstring>

#include "dic/gen6_reader.h"
#include "feat/extractor.h"

namespace {

// Offsets inside one record, in bytes.
constexpr size_t ref_at = 2;
// With 64 values and ten axes, the axes start at 130, the weights at 1410, the scale at 1430 and
// the offset at 1432, which ends the record at 1434.
constexpr size_t axes_at = ref_at + 2 * odic_num2_dim;
constexpr size_t weights_at = axes_at + 2 * odic_num2_axes * odic_num2_dim;
constexpr size_t scale_at = weights_at + 2 * odic_num2_axes;
constexpr size_t offset_at = scale_at + 2;
static_assert(offset_at + 2 == odic_num2_record_bytes);

// Runs on entry and again after a failure. The class records point into templates, so both are
// dropped together.
void reset_body(odic_base_t &b) {
  b.class_count = 0;
  b.codes.reset();
  b.templates.reset();
  b.class_records.reset();
  b.extractor = nullptr;
  b.work_size = 0;
}

int32_t read_records(tw::Reader &in, odic_base_t &b) {
  const size_t n = static_cast<size_t>(b.class_count);
  int work_size = 0;
  // A 4 x 4 mesh with four directions gives the 64 values of odic_num2_dim.
  b.extractor = ofeat_select(3, 4, 4, 4, 4, &work_size);
  if (b.extractor == nullptr || work_size <= 0) return odic_status_num2;
  b.work_size = work_size;
  b.fine_method = orec_fine_subspace_fixed;

  // At the largest count, 32767, the records take 46,987,878 bytes, so the count is held against
  // the input before allocating.
  if (!in.can_read(n, odic_num2_record_bytes)) return odic_status_num2;
  if (!b.codes.allocate(n) || !b.templates.allocate(n * odic_num2_record_bytes))
    return odic_status_num2;
  uint8_t *block = b.templates.writable();
  if (!in.read(block, b.templates.size())) return odic_status_num2;
  // Every field of a record is 16 bits wide: decode them to host order in
  // place. Records start at even offsets, so the 16-bit views are aligned.
  for (size_t i = 0; i < b.templates.size(); i += 2) {
    const uint16_t v = tw::le_u16(block + i);
    std::memcpy(block + i, &v, 2);
  }
  if (!b.class_records.allocate(n)) return odic_status_num2;

  // Must follow the decoding: code, scale and offset are copied out in host order, while the
  // vectors stay in the block and are reached by pointers that hold only as long as templates
  // keeps its storage.
  for (size_t c = 0; c < n; ++c) {
    const uint8_t *t = block + c * odic_num2_record_bytes;
    odic_class_record &r = b.class_records[c];
    std::memcpy(&b.codes[c], t, 2);
    r.ref = reinterpret_cast<const int16_t *>(t + ref_at);
    r.axes = reinterpret_cast<const int16_t *>(t + axes_at);
    r.weights = reinterpret_cast<const int16_t *>(t + weights_at);
    std::memcpy(&r.num_scale, t + scale_at, 2);
    std::memcpy(&r.num_offset, t + offset_at, 2);
  }

  b.score_code = orec_score_dictionary;
  odic_score_defaults(2, b.score_code, b.fine_method, b.score);
  return 0;
}

}  // namespace

int32_t odic_num2_read(tw::Reader &in, odic_base_t &b) noexcept {
  reset_body(b);
  int32_t n;
  if (!in.read_i32(n) || n < 1 || n > odic_max_classes) return odic_status_body_codes;
  // Set before read_records, which takes its n from here; a failure puts it back to 0.
  b.class_count = n;
  b.raw_dim = odic_num2_dim;
  b.proj_dim = odic_num2_dim;
  b.axis_count = odic_num2_axes;
  const int32_t status = read_records(in, b);
  if (status != 0) reset_body(b);
  return status;
}
