// Saving a user dictionary in the file format it was loaded from.
#include <cstring>

#include "common/safe_file.h"
#include "user/user.h"

namespace {

bool put_i32(tw::SafeFile &out, int32_t value) noexcept {
  const uint32_t v = static_cast<uint32_t>(value);
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return out.write(b, sizeof b);
}

// Writes n 16-bit values little-endian, a block at a time.
template <class T>
bool put_16s(tw::SafeFile &out, const T *values, size_t n) noexcept {
  static_assert(sizeof(T) == 2);
  uint8_t block[1024];
  while (n > 0) {
    const size_t take = n < sizeof block / 2 ? n : sizeof block / 2;
    for (size_t i = 0; i < take; ++i) {
      const uint16_t v = static_cast<uint16_t>(values[i]);
      block[2 * i] = static_cast<uint8_t>(v);
      block[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (!out.write(block, 2 * take)) return false;
    values += take;
    n -= take;
  }
  return true;
}

// Header, counts, codes and (generation 6) the entry parameters.
bool write_head(tw::SafeFile &out, const odic_user_t &user) noexcept {
  const bool gen6 = user.generation == 6;
  if (!out.write(user.header, sizeof user.header)) return false;
  if (gen6 && !put_i32(out, user.capacity)) return false;
  if (!put_i32(out, user.count)) return false;
  if (!put_16s(out, user.codes.data(), static_cast<size_t>(user.capacity))) return false;
  if (gen6 && !(put_i32(out, user.raw_dim) && put_i32(out, user.proj_dim) &&
                put_i32(out, user.axis_count) && put_i32(out, user.method)))
    return false;
  return out.flush();
}

}  // namespace

extern "C" {

TARNWICK_API int32_t odic_user_save(odic_user_t *user, const char *path) {
  if (user == nullptr || path == nullptr) return ODIC_USER_SAVE_ERR_ARGUMENT;
  const int32_t n = odic_user_num(user);
  if (n < 0) return ODIC_USER_SAVE_ERR_COUNT;
  if (user->generation < 2 || user->generation > 6 || user->writable != 1)
    return ODIC_USER_SAVE_ERR_ARGUMENT;

  const size_t cap = static_cast<size_t>(user->capacity);
  tw::Array<int16_t> defaults;
  if (user->biases.empty() && !defaults.allocate(cap)) return ODIC_USER_SAVE_ERR_OPEN;
  tw::SafeFile out;
  if (!out.open(path)) return ODIC_USER_SAVE_ERR_OPEN;

  if (!write_head(out, *user)) return ODIC_USER_SAVE_ERR_WRITE_HEAD;

  // Unused slots are stored as zero entries, in memory as in the file.
  const size_t entry = static_cast<size_t>(user->entry_values());
  const size_t used = static_cast<size_t>(n);
  if (used < cap)
    std::memset(user->vectors.data() + used * entry, 0, (cap - used) * entry * sizeof(int16_t));
  if (!put_16s(out, user->vectors.data(), cap * entry) || !out.flush())
    return ODIC_USER_SAVE_ERR_WRITE_ENTRIES;

  // Without biases of their own, dictionaries whose language is Japanese or
  // traditional Chinese get the default bias on every used slot.
  const int16_t *biases = user->biases.data();
  if (biases == nullptr && (user->language == 0 || user->language == 2)) {
    for (size_t s = 0; s < used && s < cap; ++s) defaults[s] = odic_user_default_bias;
    biases = defaults.data();
  }
  if (biases != nullptr && !put_16s(out, biases, cap)) return ODIC_USER_SAVE_ERR_WRITE_ENTRIES;
  if (!out.commit()) return ODIC_USER_SAVE_ERR_WRITE_ENTRIES;
  return TARNWICK_OK;
}

}  // extern "C"
