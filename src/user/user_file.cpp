// User dictionary files: loading, the two accessors and deletion.
#include "user/user_file.h"

#include <cstdint>
#include <cstring>

#include "dic/magic.h"

namespace {

bool known_generation(int32_t g) { return g >= 2 && g <= 6; }

// Identifies a user header: true with generation and language for rows 11 to
// 15 of the magic table (generation 5 included, which the caller refuses).
bool identify(const uint8_t *header, int32_t &generation, int32_t &language) noexcept {
  const odic_magic_row *row = odic_match_magic(header, odic_row_user_v6, odic_row_cn_user_v2);
  if (row == nullptr || !row->user) return false;
  generation = row->generation;
  language = odic_magic_language(*row, header);
  return true;
}

// Reads the optional bias block of `capacity` values: none at all (the file
// ends, or less than one value is left) leaves biases empty; a complete block
// is kept; a partial block fails.
bool read_biases(tw::Reader &in, odic_user_t &user) noexcept {
  const size_t cap = static_cast<size_t>(user.capacity);
  if (in.remaining() < 2) return true;
  if (!in.can_read(cap, 2)) return false;
  return user.biases.allocate(cap) && in.read_i16s(user.biases.data(), cap);
}

// Allocates the entry block and the slot records and reads all entries.
bool read_entries(tw::Reader &in, odic_user_t &user) noexcept {
  // At most 32767 x (4097 x 4096) values: 64 bits hold the product, a
  // 32-bit size_t may not.
  const uint64_t total = static_cast<uint64_t>(user.entry_values()) * static_cast<uint64_t>(user.capacity);
  if (total > SIZE_MAX / 2) return false;
  const size_t cap = static_cast<size_t>(user.capacity);
  const size_t values = static_cast<size_t>(total);
  if (!in.can_read(values, 2)) return false;
  if (!user.vectors.allocate(values) || !user.slots.allocate(cap)) return false;
  if (!in.read_i16s(user.vectors.data(), values)) return false;
  odic_user_fill_slots(user);
  return true;
}

// Generations 2 to 4: count, 1000 codes, 1000 entries of 120 values, biases.
bool read_fixed_body(tw::Reader &in, odic_user_t &user) noexcept {
  if (!in.read_i32(user.count) || user.count < 0 || user.count > odic_user_fixed_capacity)
    return false;
  user.capacity = odic_user_fixed_capacity;
  user.method = orec_fine_projection;
  user.raw_dim = 64;
  user.proj_dim = 24;
  user.axis_count = 4;
  const size_t cap = static_cast<size_t>(user.capacity);
  if (!in.can_read(cap, 2) || !user.codes.allocate(cap) || !in.read_u16s(user.codes.data(), cap))
    return false;
  return read_entries(in, user) && read_biases(in, user);
}

// Generation 6: capacity, count, codes, the four entry parameters, entries,
// biases. Every field is checked before anything is sized from it.
bool read_gen6_body(tw::Reader &in, odic_user_t &user) noexcept {
  if (!in.read_i32(user.capacity) || user.capacity < 1 || user.capacity > odic_user_max_capacity)
    return false;
  if (!in.read_i32(user.count) || user.count < 0 || user.count > user.capacity) return false;
  const size_t cap = static_cast<size_t>(user.capacity);
  if (!in.can_read(cap, 2) || !user.codes.allocate(cap) || !in.read_u16s(user.codes.data(), cap))
    return false;
  if (!in.read_i32(user.raw_dim) || !in.read_i32(user.proj_dim) ||
      !in.read_i32(user.axis_count) || !in.read_i32(user.method))
    return false;
  if (user.method != orec_fine_projection && user.method != orec_fine_weighted)
    return false;
  // The reference vector is a projection of the raw vector (so no longer).
  // The axis count is bounded by the raw length, as for base dictionaries:
  // a base may keep more axes than projected components, and a user
  // dictionary made for it has the same shape. The entries must still fit
  // the bytes left.
  if (user.proj_dim < 1 || user.proj_dim > odic_user_max_dim) return false;
  if (user.raw_dim < user.proj_dim || user.raw_dim > odic_user_max_dim) return false;
  if (user.axis_count < 0 || user.axis_count > user.raw_dim) return false;
  return read_entries(in, user) && read_biases(in, user);
}

}  // namespace

void odic_user_fill_slots(odic_user_t &user) noexcept {
  const size_t cap = user.slots.size();
  const size_t entry = static_cast<size_t>(user.entry_values());
  const size_t p = static_cast<size_t>(user.proj_dim);
  const size_t k = static_cast<size_t>(user.axis_count);
  for (size_t s = 0; s < cap; ++s) {
    const int16_t *start = user.vectors.data() + s * entry;
    odic_class_record &r = user.slots[s];
    r.ref = start;
    r.axes = start + p;
    r.weights = user.method == orec_fine_weighted ? start + p * (k + 1) : nullptr;
  }
}

odic_user_t *odic_user_load(tw::Reader &in, int32_t writable) noexcept {
  if (writable != 0 && writable != 1) return nullptr;
  uint8_t header[32];
  if (!in.read(header, sizeof header)) return nullptr;
  int32_t generation = 0, language = 0;
  if (!identify(header, generation, language) || generation == 5) return nullptr;

  tw::Owned<odic_user_t> user(tw::make<odic_user_t>());
  if (!user) return nullptr;
  user->generation = generation;
  user->language = language;
  std::memcpy(user->header, header, sizeof header);
  user->attach_count = 0;
  user->writable = writable;
  bool ok = generation == 6 ? read_gen6_body(in, *user.get()) : read_fixed_body(in, *user.get());
  return ok ? user.release() : nullptr;
}

extern "C" {

TARNWICK_API odic_user_t *odic_user_new(const char *path, int32_t writable) {
  if (path == nullptr || (writable != 0 && writable != 1)) return nullptr;
  tw::File file(path, "rb");
  if (!file) return nullptr;
  tw::FileReader in(file.get());
  return odic_user_load(in, writable);
}

TARNWICK_API int32_t odic_user_num(const odic_user_t *user) {
  if (user == nullptr) return 0;
  if (!known_generation(user->generation)) return -1;
  return user->count;
}

TARNWICK_API uint16_t odic_user_code(const odic_user_t *user, int32_t index) {
  const int32_t n = odic_user_num(user);
  if (n <= 0 || index < 1 || index > n || user->codes.size() < static_cast<size_t>(n)) return 0;
  return user->codes[static_cast<size_t>(index - 1)];
}

TARNWICK_API int32_t odic_user_delete(odic_user_t *user) {
  if (user == nullptr) return ODIC_USER_DELETE_ERR_NULL;
  if (!known_generation(user->generation)) return ODIC_USER_DELETE_ERR_GENERATION;
  if (user->attach_count != 0) return ODIC_USER_DELETE_ERR_IN_USE;
  tw::destroy(user);
  return TARNWICK_OK;
}

}  // extern "C"
