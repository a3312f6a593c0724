/*
 * Turns dictionary models into file bytes by appending to a growing buffer, so the order of the
 * calls is the file layout. The generation-6 encoders build a payload first and then put its tag
 * and length in front, and `write_gen6` joins the results behind the header and lead-in. Those
 * encoders write vectors at the size they have, so the caller must match them to the class count
 * and dimensions. `write_user` instead pads its arrays to the capacity.
 */
#include "dicwriter.h"

#include "common/safe_file.h"
#include "dic/stage_codes.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace dicwriter {

void put_u8(Bytes &out, uint8_t v) { out.push_back(v); }
// The low byte goes first whatever the host's byte order: 0x1234 becomes 34 12. The wider integer
// and floating-point appenders are built on the same order.
void put_u16(Bytes &out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_i16(Bytes &out, int16_t v) { put_u16(out, static_cast<uint16_t>(v)); }
void put_u32(Bytes &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_i32(Bytes &out, int32_t v) { put_u32(out, static_cast<uint32_t>(v)); }
void put_f32(Bytes &out, float v) {
  uint32_t bits;
  // The bit pattern is copied, since a cast would convert the value: 1.0f must give 0x3F800000,
  // not 1.
  std::memcpy(&bits, &v, 4);
  put_u32(out, bits);
}
void put_f64(Bytes &out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // The low half goes first, so the two 32-bit writes form one little-endian 64-bit value.
  put_u32(out, static_cast<uint32_t>(bits));
  put_u32(out, static_cast<uint32_t>(bits >> 32));
}

Bytes make_header(const std::string &magic, const std::string &tag) {
  Bytes h(32, 0);
  std::memcpy(h.data(), magic.data(), std::min<size_t>(magic.size(), 32));
  // At most 6 bytes fit between offset 26 and the end at 32. The tag overwrites what the magic put
  // there, which is why `write_user` passes no tag with the 27-character `kCnUserV2`.
  if (!tag.empty()) std::memcpy(h.data() + 26, tag.data(), std::min<size_t>(tag.size(), 6));
  return h;
}

namespace {
void append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

// Tag, length of the payload, payload.
Bytes section(int32_t tag, const Bytes &payload) {
  Bytes out;
  put_i32(out, tag);
  // The length leaves out the 8 bytes of tag and length: a 10-byte payload makes an 18-byte
  // section.
  put_i32(out, static_cast<int32_t>(payload.size()));
  append(out, payload);
  return out;
}
}  // namespace

Bytes encode_raw(const RawSection &s) {
  Bytes out;
  put_i32(out, s.tag);
  if (s.tag_only) return out;
  // An override changes the length field alone; the payload is still written whole, so the two may
  // disagree.
  put_i32(out, s.length ? *s.length : static_cast<int32_t>(s.payload.size()));
  append(out, s.payload);
  return out;
}

Bytes encode_projection(const std::vector<int16_t> &matrix) {
  Bytes p;
  for (int16_t v : matrix) put_i16(p, v);
  return section(orec_projection_matrix, p);
}

Bytes encode_fine(const Gen6Base &m) {
  Bytes p;
  put_i32(p, m.axis_count);
  // The float form goes class by class, with the vectors of a class followed by its scalars. Every
  // other method writes `templates` as one run, already in file order.
  if (m.fine_method == orec_fine_subspace_log) {
    for (const FloatTemplate &t : m.float_templates) {
      for (float v : t.ref) put_f32(p, v);
      for (float v : t.axes) put_f32(p, v);
      for (float v : t.per_dim) put_f32(p, v);
      put_u32(p, t.aux1);
      put_u32(p, t.aux2);
      put_f32(p, t.scale);
      put_f32(p, t.factor);
      put_f32(p, t.offset);
    }
  } else {
    for (int16_t v : m.templates) put_i16(p, v);
  }
  return section(m.fine_method, p);
}

Bytes encode_coarse(const Coarse &c) {
  Bytes p;
  for (int16_t v : c.thresholds) put_i16(p, v);
  for (uint32_t v : c.masks) put_u32(p, v);
  return section(orec_coarse_signature, p);
}

Bytes encode_expansion(const Expansion &e) {
  Bytes p;
  for (int32_t v : e.params) put_i32(p, v);
  put_i32(p, e.width);
  // A width of 0 ends the payload after the five parameters and the width, 24 bytes in all, even
  // if the vectors hold values.
  if (e.width > 0) {
    if (e.method == orec_expansion_a) {
      for (int16_t v : e.neighbours) put_i16(p, v);
    } else {
      for (uint16_t v : e.group_sizes) put_u16(p, v);
      for (uint32_t v : e.group_starts) put_u32(p, v);
      for (int16_t v : e.group_members) put_i16(p, v);
    }
  }
  return section(e.method, p);
}

Bytes encode_biases(const std::vector<int16_t> &b) {
  Bytes p;
  for (int16_t v : b) put_i16(p, v);
  return section(orec_bias_class, p);
}

Bytes encode_bigram(const Bigram &b) {
  Bytes p;
  for (uint32_t v : b.offsets) put_u32(p, v);
  for (uint16_t v : b.counts) put_u16(p, v);
  for (auto [cls, weight] : b.pairs) {
    put_u16(p, cls);
    put_u16(p, weight);
  }
  return section(orec_frequency_bigram, p);
}

Bytes encode_score(const std::array<int32_t, 3> &abc) {
  Bytes p;
  for (int32_t v : abc) put_i32(p, v);
  return section(orec_score_dictionary, p);
}

Bytes encode_gen6_leadin(const Gen6Base &m) {
  Bytes out;
  // Nothing aligns the fields after the codes: three codes give 4 + 6 + 28 = 38 bytes, so later
  // 32-bit values may start at any even offset.
  put_i32(out, static_cast<int32_t>(m.codes.size()));
  for (uint16_t c : m.codes) put_u16(out, c);
  put_i32(out, m.raw_dim);
  put_i32(out, m.proj_dim);
  put_i32(out, m.feature_type);
  put_i32(out, m.mesh_w);
  put_i32(out, m.mesh_h);
  put_i32(out, m.directions);
  put_i32(out, m.reserved);
  return out;
}

Bytes write_gen6(const Gen6Base &m) {
  Bytes out = make_header(m.numeral ? kNumV6 : kBaseV6, m.tag);
  append(out, encode_gen6_leadin(m));
  for (const RawSection &s : m.before) append(out, encode_raw(s));
  if (m.projection) append(out, encode_projection(*m.projection));
  // A missing optional leaves its section out altogether, tag included; for the fine section,
  // method 0 plays that part.
  if (m.fine_method != 0) append(out, encode_fine(m));
  if (m.coarse) append(out, encode_coarse(*m.coarse));
  if (m.expansion) append(out, encode_expansion(*m.expansion));
  if (m.biases) append(out, encode_biases(*m.biases));
  if (m.bigram) append(out, encode_bigram(*m.bigram));
  if (m.score) append(out, encode_score(*m.score));
  for (const RawSection &s : m.after) append(out, encode_raw(s));
  return out;
}

// Counts 16-bit values, not bytes. With 24 dimensions and 4 axes, the weighted method needs 24 +
// 25 * 4 = 124 and the others 5 * 24 = 120, which is also the fixed size of older generations.
int64_t user_entry_values(const UserDict &u) {
  if (u.generation != 6) return 120;
  int64_t p = u.proj_dim, k = u.axis_count;
  return u.method == orec_fine_weighted ? p + (p + 1) * k : (k + 1) * p;
}

Bytes write_user(const UserDict &u) {
  const bool g6 = u.generation == 6;
  const int32_t capacity = g6 ? u.capacity : 1000;
  const int64_t entry = user_entry_values(u);
  Bytes out;
  // This flag wins over `generation` for the magic alone; the body below still follows
  // `generation`.
  if (u.magic_v5) out = make_header(kUserV5, u.tag);
  else if (g6) out = make_header(kUserV6, u.tag);
  else if (u.generation == 4) out = make_header(kUserV4, u.tag);
  else if (u.generation == 3) out = make_header(kUserV3, u.tag);
  else out = make_header(kCnUserV2, "");
  if (g6) put_i32(out, capacity);
  // The count is written as the model states it and is not derived from `codes`.
  put_i32(out, u.count);
  for (int32_t i = 0; i < capacity; ++i)
    put_u16(out, i < static_cast<int32_t>(u.codes.size()) ? u.codes[i] : 0);
  if (g6) {
    put_i32(out, u.raw_dim);
    put_i32(out, u.proj_dim);
    put_i32(out, u.axis_count);
    put_i32(out, u.method);
  }
  // The product is taken in 64 bits. At capacity 1000 and 120 values per entry, 120000 values are
  // written, with zeros after the end of `vectors`.
  const int64_t values = entry * capacity;
  for (int64_t i = 0; i < values; ++i)
    put_i16(out, i < static_cast<int64_t>(u.vectors.size()) ? u.vectors[i] : 0);
  if (u.biases)
    for (int32_t i = 0; i < capacity; ++i)
      put_i16(out, i < static_cast<int32_t>(u.biases->size()) ? (*u.biases)[i] : 0);
  return out;
}

bool write_file(const std::string &path, const Bytes &bytes, std::string *error) {
  const char *why = nullptr;
  if (tw::safe_file_write(path.c_str(), bytes.data(), bytes.size(), &why)) return true;
  if (error != nullptr) *error = path + ": " + why;
  return false;
}

// An empty result stands for a file that cannot be opened as well as for one without contents.
Bytes read_file(const std::string &path) {
  Bytes out;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + got);
  std::fclose(f);
  return out;
}

}  // namespace dicwriter
