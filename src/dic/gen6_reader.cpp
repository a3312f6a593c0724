// Generation-6 base dictionary bodies.
//
// Every count and size read from the file is checked before it is used: the
// class count against the class limit, dimensions against their bounds,
// every array against the bytes that are left (so a damaged file cannot make
// the reader allocate what the file cannot fill), and every index that
// recognition will follow against the array it points into.
#include "dic/gen6_reader.h"

#include <bit>
#include <cstring>
#include <utility>

#include "dic/array_read.h"
#include "feat/extractor.h"

namespace {

// True when every class index lies in 0..n-1.
bool indices_valid(const tw::Array<int16_t> &indices, int32_t n) {
  for (size_t i = 0; i < indices.size(); ++i)
    if (indices[i] < 0 || indices[i] >= n) return false;
  return true;
}

// Frees every array of a generation-6 body and resets its fields, as the
// reader starts out and as it leaves after a failure.
void reset_body(odic_base_t &b) {
  b.class_count = 0;
  b.codes.reset();
  b.raw_dim = b.proj_dim = b.axis_count = 0;
  b.feature_type = b.projection_code = b.fine_method = b.coarse_method = 0;
  b.expansion_method = b.bias_code = b.frequency_code = b.score_code = 0;
  b.projection.reset();
  b.class_records.reset();
  b.templates.reset();
  b.signature_thresholds.reset();
  b.rejection_masks.reset();
  std::memset(b.expansion_params, 0, sizeof b.expansion_params);
  b.score = odic_builtin_score;
  b.neighbour_width = 0;
  b.neighbours.reset();
  b.group_sizes.reset();
  b.group_starts.reset();
  b.group_members.reset();
  b.biases.reset();
  b.freq_offsets.reset();
  b.freq_counts.reset();
  b.freq_pairs.reset();
  b.extractor = nullptr;
  b.work_size = 0;
}

// A later section of a family replaces the earlier one entirely, also when it
// is a tag alone or a member the reader does not know: the family's data go,
// so that the presence of an array always agrees with the family's field.
void clear_family(odic_base_t &b, int32_t family) {
  switch (family) {
    case 0x10:
      b.projection.reset();
      break;
    case 0x20:
      b.axis_count = 0;
      b.class_records.reset();
      b.templates.reset();
      break;
    case 0x30:
      b.signature_thresholds.reset();
      b.rejection_masks.reset();
      break;
    case 0x40:
      std::memset(b.expansion_params, 0, sizeof b.expansion_params);
      b.neighbour_width = 0;
      b.neighbours.reset();
      b.group_sizes.reset();
      b.group_starts.reset();
      b.group_members.reset();
      break;
    case 0x50:
      b.biases.reset();
      break;
    case 0x60:
      b.freq_offsets.reset();
      b.freq_counts.reset();
      b.freq_pairs.reset();
      break;
    default:  // 0x70: the score parameters are plain values, not arrays
      break;
  }
}

int32_t &family_field(odic_base_t &b, int32_t family) {
  switch (family) {
    case 0x10: return b.projection_code;
    case 0x20: return b.fine_method;
    case 0x30: return b.coarse_method;
    case 0x40: return b.expansion_method;
    case 0x50: return b.bias_code;
    case 0x60: return b.frequency_code;
    default: return b.score_code;
  }
}

// Skips a section the reader does not know by its length field.
bool skip_section(tw::Reader &in) {
  int32_t length;
  if (!in.read_i32(length) || length < 0) return false;
  return in.skip(static_cast<size_t>(length));
}

// Maps `total` bytes of little-endian fields `field` bytes wide straight from
// the file, where the host's order is the file's and the fields are aligned
// in it. False, with nothing consumed, where they must be read.
bool map_in_host_order(tw::Reader &in, size_t total, size_t field, tw::ByteBlock &out) {
  if constexpr (std::endian::native != std::endian::little) return false;
  tw::FileMap map;
  if (!in.map(total, field, map)) return false;
  out.adopt(std::move(map));
  return true;
}

// '!', '"' and '#': axis count, n templates, n class records.
bool read_templates(tw::Reader &in, odic_base_t &b, int32_t tag) {
  int32_t k;
  if (!in.read_i32(k) || k < 0 || k > b.raw_dim) return false;
  b.axis_count = k;
  const uint64_t P = static_cast<uint64_t>(b.proj_dim), K = static_cast<uint64_t>(k);
  const uint64_t n = static_cast<uint64_t>(b.class_count);
  uint64_t bytes;  // of one template
  if (tag == orec_fine_projection) bytes = 2 * (K + 1) * P;
  else if (tag == orec_fine_weighted) bytes = 2 * (P + K * (P + 1));
  else bytes = 4 * (K + 2) * P + 20;
  if (bytes > SIZE_MAX || !odic::fits(in, n, static_cast<size_t>(bytes))) return false;
  const size_t size = static_cast<size_t>(bytes);
  const size_t total = static_cast<size_t>(n) * size;
  // Every '#' field is 4 bytes wide, every '!' and '"' field 2 bytes.
  const size_t field = tag == orec_fine_subspace_log ? 4 : 2;
  if (!map_in_host_order(in, total, field, b.templates)) {
    if (!b.templates.allocate(total)) return false;
    uint8_t *block = b.templates.writable();
    if (!in.read(block, total)) return false;
    // Decode to host order in place.
    if (field == 4) {
      for (size_t i = 0; i < total; i += 4) {
        const uint32_t v = tw::le_u32(block + i);
        std::memcpy(block + i, &v, 4);
      }
    } else {
      for (size_t i = 0; i < total; i += 2) {
        const uint16_t v = tw::le_u16(block + i);
        std::memcpy(block + i, &v, 2);
      }
    }
  }
  const uint8_t *block = b.templates.data();

  if (!b.class_records.allocate(static_cast<size_t>(n))) return false;
  for (size_t c = 0; c < n; ++c) {
    const uint8_t *t = block + c * size;
    odic_class_record &r = b.class_records[c];
    if (tag == orec_fine_subspace_log) {
      const float *f = reinterpret_cast<const float *>(t);
      r.float_ref = f;
      r.float_axes = k > 0 ? f + P : nullptr;
      r.float_third = f + (K + 1) * P;
      const uint8_t *tail = t + 4 * (K + 2) * P;
      std::memcpy(&r.aux1, tail, 4);
      std::memcpy(&r.aux2, tail + 4, 4);
      std::memcpy(&r.scale, tail + 8, 4);
      std::memcpy(&r.factor, tail + 12, 4);
      std::memcpy(&r.offset, tail + 16, 4);
    } else {
      const int16_t *v = reinterpret_cast<const int16_t *>(t);
      r.ref = v;
      r.axes = k > 0 ? v + P : nullptr;
      r.weights = tag == orec_fine_weighted && k > 0 ? v + (K + 1) * P : nullptr;
    }
  }
  return true;
}

bool read_coarse(tw::Reader &in, odic_base_t &b) {
  return odic::read_array(in, b.signature_thresholds, static_cast<uint64_t>(b.proj_dim)) &&
         odic::read_array(in, b.rejection_masks, static_cast<uint64_t>(b.class_count));
}

// 'A' neighbour lists and 'B' group lists.
bool read_expansion(tw::Reader &in, odic_base_t &b, int32_t tag) {
  for (int32_t &p : b.expansion_params)
    if (!in.read_i32(p)) return false;
  int32_t w;
  if (!in.read_i32(w)) return false;
  if (w <= 0) return true;  // no lists: width 0, arrays absent
  if (w > odic_gen6_max_neighbour_width) return false;
  b.neighbour_width = w;
  const int32_t n = b.class_count;
  const uint64_t pool = static_cast<uint64_t>(n) * static_cast<uint64_t>(w);
  if (tag == orec_expansion_a) return odic::read_array(in, b.neighbours, pool) && indices_valid(b.neighbours, n);

  if (!odic::read_array(in, b.group_sizes, static_cast<uint64_t>(n)) ||
      !odic::read_array(in, b.group_starts, static_cast<uint64_t>(n)) ||
      !odic::read_array(in, b.group_members, pool))
    return false;
  for (size_t c = 0; c < static_cast<size_t>(n); ++c)
    if (uint64_t{b.group_starts[c]} + b.group_sizes[c] > pool) return false;
  return indices_valid(b.group_members, n);
}

// 'a' bigram tables: per class an offset and a count into one pair pool of
// T = offsets[n-1] + counts[n-1] pairs.
bool read_bigram(tw::Reader &in, odic_base_t &b) {
  const int32_t n = b.class_count;
  if (!odic::read_array(in, b.freq_offsets, static_cast<uint64_t>(n)) ||
      !odic::read_array(in, b.freq_counts, static_cast<uint64_t>(n)))
    return false;
  const size_t last = static_cast<size_t>(n - 1);
  const uint64_t total = uint64_t{b.freq_offsets[last]} + b.freq_counts[last];
  for (size_t c = 0; c < static_cast<size_t>(n); ++c)
    if (uint64_t{b.freq_offsets[c]} + b.freq_counts[c] > total) return false;
  if (total == 0) return true;  // no pairs at all: an empty pool
  if (!odic::fits(in, total, 4) || !b.freq_pairs.allocate(static_cast<size_t>(total))) return false;
  static_assert(sizeof(odic_freq_pair) == 4, "a pair is two 16-bit values");
  if (!in.read_u16s(reinterpret_cast<uint16_t *>(b.freq_pairs.data()), 2 * b.freq_pairs.size()))
    return false;
  for (size_t i = 0; i < b.freq_pairs.size(); ++i)
    if (b.freq_pairs[i].class_index >= n) return false;
  return true;
}

// 'q': the score parameters from a, b and c.
bool read_score(tw::Reader &in, odic_base_t &base) {
  int32_t a, b, c;
  if (!in.read_i32(a) || !in.read_i32(b) || !in.read_i32(c)) return false;
  return odic_score_from_line(a, b, c, base.score);
}

bool tag_alone(int32_t tag) {
  return tag == orec_projection_none || tag == orec_coarse_idle || tag == orec_expansion_none ||
         tag == orec_bias_none || tag == orec_frequency_none || tag == orec_score_builtin;
}

// The section step of the families 0x10 to 0x70; false ends the load.
bool read_section(tw::Reader &in, odic_base_t &b, int32_t tag) {
  const int32_t family = tag & 0xF0;
  int32_t &field = family_field(b, family);
  field = tag;
  clear_family(b, family);
  if (tag_alone(tag)) {
    field = 0;
    return true;
  }
  const bool known = tag == orec_projection_matrix || tag == orec_fine_projection ||
                     tag == orec_fine_weighted || tag == orec_fine_subspace_log ||
                     tag == orec_coarse_signature || tag == orec_expansion_a ||
                     tag == orec_expansion_b || tag == orec_bias_class ||
                     tag == orec_frequency_bigram || tag == orec_score_dictionary;
  if (!known) {
    field = 0;
    // An unknown fine method leaves the dictionary without one: fatal.
    return family != 0x20 && skip_section(in);
  }
  int32_t length;  // the sizes of known sections follow from the dimensions
  if (!in.read_i32(length)) return false;
  switch (tag) {
    case orec_projection_matrix: {
      const uint64_t r = static_cast<uint64_t>(b.raw_dim);
      return odic::read_array(in, b.projection, r * r);
    }
    case orec_fine_projection:
    case orec_fine_weighted:
      return read_templates(in, b, tag);
    case orec_fine_subspace_log: {
      b.score_code = 0;
      if (!read_templates(in, b, tag)) return false;
      b.score_code = orec_score_dictionary;
      odic_score_defaults(b.generation, orec_score_dictionary, orec_fine_subspace_log, b.score);
      return true;
    }
    case orec_coarse_signature:
      return read_coarse(in, b);
    case orec_expansion_a:
    case orec_expansion_b:
      return read_expansion(in, b, tag);
    case orec_bias_class:
      return odic::read_array(in, b.biases, static_cast<uint64_t>(b.class_count));
    case orec_frequency_bigram:
      return read_bigram(in, b);
    default:
      return read_score(in, b);
  }
}

// The lead-in after the codes: dimensions, extractor geometry, extractor.
bool read_geometry(tw::Reader &in, odic_base_t &b) {
  int32_t raw, proj, type, mesh_w, mesh_h, dirs, reserved;
  if (!in.read_i32(raw) || !in.read_i32(proj)) return false;
  if (raw < 1 || raw > odic_gen6_max_raw_dim || proj < 1 || proj > raw) return false;
  if (!in.read_i32(type) || !in.read_i32(mesh_w) || !in.read_i32(mesh_h) || !in.read_i32(dirs))
    return false;
  // Each factor is bounded by raw_dim first, so the product cannot overflow.
  if (mesh_w < 1 || mesh_h < 1 || dirs < 1 || mesh_w > raw || mesh_h > raw || dirs > raw ||
      int64_t{mesh_w} * int64_t{mesh_h} * int64_t{dirs} != raw)
    return false;
  if (!in.read_i32(reserved)) return false;
  b.raw_dim = raw;
  b.proj_dim = proj;
  b.feature_type = type;
  // Only the mesh families 0, 1 and 2 are asked for; type 3 belongs to the
  // generation-2 numeral dictionaries.
  if (type == 0 || type == 1) {
    b.extractor = ofeat_select(type, mesh_w, mesh_h, dirs, reserved, nullptr);
  } else if (type == 2) {
    int work = 0;
    b.extractor = ofeat_select(2, mesh_w, mesh_h, dirs, reserved, &work);
    if (work <= 0) b.extractor = nullptr;
    b.work_size = b.extractor != nullptr ? work : 0;
  }
  return b.extractor != nullptr;
}

int32_t read_body(tw::Reader &in, odic_base_t &b) {
  int32_t n;
  if (!in.read_i32(n) || n < 1 || n > odic_max_classes) return odic_status_body_codes;
  b.class_count = n;
  if (!odic::read_array(in, b.codes, static_cast<uint64_t>(n))) return odic_status_body_codes;
  if (!read_geometry(in, b)) return odic_status_body;

  int32_t tag;
  while (in.read_i32(tag)) {
    const int32_t family = tag & 0xF0;
    if (family >= 0x10 && family <= 0x70) {
      if (!read_section(in, b, tag)) return odic_status_body;
    } else if (!skip_section(in)) {
      return odic_status_body;
    }
  }
  // The end of the file ends the sections; a failing read does not.
  if (in.failed()) return odic_status_body;

  const bool projected = b.projection_code != 0 || b.proj_dim == b.raw_dim;
  if (!projected || b.fine_method == 0 || b.templates.empty() || b.class_records.empty())
    return odic_status_body;
  return 0;
}

}  // namespace

int32_t odic_gen6_read(tw::Reader &in, odic_base_t &base) noexcept {
  reset_body(base);
  const int32_t status = read_body(in, base);
  if (status != 0) reset_body(base);
  return status;
}
