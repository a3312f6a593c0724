// Reading little-endian arrays into owned arrays, with the size checked
// against the bytes left before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/le_read.h"
#include "common/owner.h"

namespace odic {

// True when `count` items of `size` bytes are still to be read; the count is
// 64-bit so that products of file values are checked, never wrapped.
inline bool fits(const tw::Reader &in, uint64_t count, size_t size) noexcept {
  if (count > SIZE_MAX) return false;
  return in.can_read(static_cast<size_t>(count), size);
}

inline bool decode(tw::Reader &in, int16_t *dst, size_t n) noexcept { return in.read_i16s(dst, n); }
inline bool decode(tw::Reader &in, uint16_t *dst, size_t n) noexcept { return in.read_u16s(dst, n); }
inline bool decode(tw::Reader &in, uint32_t *dst, size_t n) noexcept { return in.read_u32s(dst, n); }
inline bool decode(tw::Reader &in, float *dst, size_t n) noexcept { return in.read_f32s(dst, n); }

// Allocates `out` with `count` values and reads them; on failure `out` is
// left empty.
template <class T>
bool read_array(tw::Reader &in, tw::Array<T> &out, uint64_t count) noexcept {
  out.reset();
  if (!fits(in, count, sizeof(T)) || !out.allocate(static_cast<size_t>(count))) return false;
  if (decode(in, out.data(), static_cast<size_t>(count))) return true;
  out.reset();
  return false;
}

}  // namespace odic
