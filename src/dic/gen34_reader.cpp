// Generation-3 and generation-4 base dictionary bodies.
//
// Every count read from the file is bounded and every array checked against
// the bytes that are left before it is allocated; neighbour entries outside
// the classes are kept (recognition skips them); generation-3 bigram lists
// that run past their block, unknown generation-4 section tags and short
// sections fail the load.
#include "dic/gen34_reader.h"

#include <cstring>

#include "dic/array_read.h"
#include "dic/gen6_reader.h"
#include "dic/num4_reader.h"
#include "feat/extractor.h"

namespace {

constexpr size_t template_bytes = 2 * odic_gen34_template_values;
constexpr int32_t max_neighbour_width = 32767;

bool read_class_count(tw::Reader &in, odic_base_t &b) {
  int32_t n;
  if (!in.read_i32(n) || n < 1 || n > odic_max_classes) return false;
  b.class_count = n;
  return true;
}

void set_general_geometry(odic_base_t &b) {
  b.raw_dim = odic_gen34_raw_dim;
  b.proj_dim = odic_gen34_proj_dim;
  b.axis_count = odic_gen34_axes;
  b.extractor = ofeat_select(0, 4, 4, 4, 0, nullptr);
}

// n templates of 120 values, decoded to host order in place.
bool read_templates(tw::Reader &in, odic_base_t &b) {
  const size_t n = static_cast<size_t>(b.class_count);
  if (!odic::fits(in, n, template_bytes) || !b.templates.allocate(n * template_bytes)) return false;
  uint8_t *block = b.templates.writable();
  if (!in.read(block, b.templates.size())) {
    b.templates.reset();
    return false;
  }
  for (size_t i = 0; i < b.templates.size(); i += 2) {
    const uint16_t v = tw::le_u16(block + i);
    std::memcpy(block + i, &v, 2);
  }
  return true;
}

// Turns the generation-3 bigram block into the three bigram arrays. Class
// j's list starts at B[B[j]] (when B[j] is neither 0 nor past the block)
// with its pair count, followed by that many (class, weight) pairs, all of
// which must lie inside the block.
bool unpack_gen3_bigram(const tw::Array<uint16_t> &block, odic_base_t &b) {
  const size_t n = static_cast<size_t>(b.class_count);
  const size_t size = block.size();
  auto list_at = [&](size_t j) -> size_t {
    const size_t i = block[j];
    return (i != 0 && i < size) ? i : 0;
  };
  uint64_t total = 0;
  for (size_t j = 0; j < n; ++j) {
    const size_t i = list_at(j);
    if (i == 0) continue;
    const uint64_t m = block[i];
    if (i + 2 * m >= size) return false;  // the list runs past the block
    total += m;
  }
  if (!b.freq_offsets.allocate(n) || !b.freq_counts.allocate(n)) return false;
  if (total > 0 && !b.freq_pairs.allocate(static_cast<size_t>(total))) return false;
  uint32_t next = 0;
  for (size_t j = 0; j < n; ++j) {
    b.freq_offsets[j] = next;
    const size_t i = list_at(j);
    const uint16_t m = i == 0 ? 0 : block[i];
    b.freq_counts[j] = m;
    for (size_t k = 0; k < m; ++k)
      b.freq_pairs[next + k] = {block[i + 1 + 2 * k], block[i + 2 + 2 * k]};
    next += m;
  }
  return true;
}

int32_t read_gen3_body(tw::Reader &in, odic_base_t &b) {
  if (!read_class_count(in, b)) return odic_status_body_codes;
  set_general_geometry(b);
  b.neighbour_width = odic_gen3_neighbour_width;
  if (b.extractor == nullptr) return odic_status_gen3;

  const uint64_t n = static_cast<uint64_t>(b.class_count);
  const bool bigram = b.language == 0 && b.class_count == odic_gen3_bigram_classes;
  // The whole body must be there: check its size before allocating.
  uint64_t bytes = 4 * n + 2 * odic_gen34_proj_dim + 2 * 64 * 64 + 2 * n +
                   2 * n * odic_gen3_neighbour_width + template_bytes * n;
  if (b.language == 0) bytes += 2 * n;
  if (bigram) bytes += 2 * uint64_t{odic_gen3_bigram_values};
  if (!odic::fits(in, bytes, 1)) return odic_status_body;

  if (!odic::read_array(in, b.rejection_masks, n) ||
      !odic::read_array(in, b.signature_thresholds, odic_gen34_proj_dim) ||
      !odic::read_array(in, b.projection, 64 * 64) || !odic::read_array(in, b.codes, n) ||
      !odic::read_array(in, b.neighbours, n * odic_gen3_neighbour_width) ||
      !read_templates(in, b))
    return odic_status_gen3;
  if (b.language == 0 && !odic::read_array(in, b.biases, n)) return odic_status_gen3;
  if (bigram) {
    tw::Array<uint16_t> block;
    if (!odic::read_array(in, block, odic_gen3_bigram_values)) return odic_status_gen3;
    if (!unpack_gen3_bigram(block, b)) return odic_status_body;
  }
  return 0;
}

// The lead-in of a general generation-4 dictionary after its class count.
bool read_gen4_leadin(tw::Reader &in, odic_base_t &b) {
  set_general_geometry(b);
  const uint64_t n = static_cast<uint64_t>(b.class_count);
  if (!odic::read_array(in, b.codes, n) || !odic::read_array(in, b.projection, 64 * 64) ||
      !read_templates(in, b))
    return false;
  int32_t w;
  if (!in.read_i32(w)) return false;
  if (w > 0) {
    if (w > max_neighbour_width) return false;
    b.neighbour_width = w;
    if (!odic::read_array(in, b.neighbours, n * static_cast<uint64_t>(w))) return false;
  }
  return b.extractor != nullptr;
}

// Section 2: per-class offsets and counts into one pool of pairs, whose
// weights are scaled by 1.5 (truncated, low 16 bits kept).
bool read_gen4_bigram(tw::Reader &in, odic_base_t &b) {
  const size_t n = static_cast<size_t>(b.class_count);
  if (!odic::read_array(in, b.freq_offsets, n) || !odic::read_array(in, b.freq_counts, n))
    return false;
  const uint64_t total = uint64_t{b.freq_offsets[n - 1]} + b.freq_counts[n - 1];
  for (size_t c = 0; c < n; ++c)
    if (uint64_t{b.freq_offsets[c]} + b.freq_counts[c] > total) return false;
  if (total == 0) return true;
  if (!odic::fits(in, total, 4) || !b.freq_pairs.allocate(static_cast<size_t>(total))) return false;
  static_assert(sizeof(odic_freq_pair) == 4, "a pair is two 16-bit values");
  if (!in.read_u16s(reinterpret_cast<uint16_t *>(b.freq_pairs.data()), 2 * b.freq_pairs.size()))
    return false;
  for (size_t i = 0; i < b.freq_pairs.size(); ++i) {
    const uint32_t w = b.freq_pairs[i].weight;
    b.freq_pairs[i].weight = static_cast<uint16_t>((w * 3) >> 1);
  }
  return true;
}

void clear_bigram(odic_base_t &b) {
  b.freq_offsets.reset();
  b.freq_counts.reset();
  b.freq_pairs.reset();
}

// The sections after the lead-in, until the end of the file. A section read
// again replaces the earlier one.
bool read_gen4_sections(tw::Reader &in, odic_base_t &b) {
  const uint64_t n = static_cast<uint64_t>(b.class_count);
  int32_t tag;
  while (in.read_i32(tag)) {
    switch (tag) {
      case 0:  // signature thresholds, then rejection masks
        b.rejection_masks.reset();
        if (!odic::read_array(in, b.signature_thresholds, static_cast<uint64_t>(b.proj_dim)) ||
            !odic::read_array(in, b.rejection_masks, n))
          return false;
        break;
      case 1:
        if (!odic::read_array(in, b.biases, n)) return false;
        break;
      case 2:
        clear_bigram(b);
        if (!read_gen4_bigram(in, b)) return false;
        break;
      default:
        return false;
    }
  }
  return !in.failed();  // the end of the file, not a failing read
}

int32_t read_gen4_body(tw::Reader &in, odic_base_t &b) {
  if (!read_class_count(in, b)) return odic_status_body_codes;
  if (b.language == odic_num4_language) {
    const int32_t status = odic_num4_read_leadin(in, b);
    if (status != 0) return status;
  } else if (!read_gen4_leadin(in, b)) {
    return odic_status_body;
  }
  return read_gen4_sections(in, b) ? 0 : odic_status_body;
}

}  // namespace

void odic_gen34_reset(odic_base_t &b) noexcept {
  b.class_count = 0;
  b.codes.reset();
  b.raw_dim = b.proj_dim = b.axis_count = 0;
  b.fine_method = b.score_code = 0;
  b.projection.reset();
  b.templates.reset();
  b.class_records.reset();
  b.signature_thresholds.reset();
  b.rejection_masks.reset();
  b.score = odic_builtin_score;
  b.neighbour_width = 0;
  b.neighbours.reset();
  b.biases.reset();
  clear_bigram(b);
  b.extractor = nullptr;
  b.work_size = 0;
}

int32_t odic_gen3_read(tw::Reader &in, odic_base_t &base) noexcept {
  odic_gen34_reset(base);
  const int32_t status = read_gen3_body(in, base);
  if (status != 0) odic_gen34_reset(base);
  return status;
}

int32_t odic_gen4_read(tw::Reader &in, odic_base_t &base) noexcept {
  odic_gen34_reset(base);
  const int32_t status = read_gen4_body(in, base);
  if (status != 0) odic_gen34_reset(base);
  return status;
}
