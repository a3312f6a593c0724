// The exact 32-bit arithmetic shared by the plain and the fast distance
// routines. Sums and products are taken modulo 2^32 in unsigned arithmetic,
// so the order in which lanes are added does not change a result; values are
// turned back into signed 32-bit numbers only where they are shifted or
// divided.
#pragma once

#include <cstdint>

// The city-block result of a 32-bit sum of absolute differences. The terms
// are never negative, so the sum is compared as an unsigned number.
inline int32_t orec_cityblock_result(uint32_t sum) noexcept {
  return sum > 32767u ? 32767 : static_cast<int32_t>(sum);
}

// |a - b| of two 16-bit components, 0..65535.
inline uint32_t orec_abs_diff(int16_t a, int16_t b) noexcept {
  const int32_t d = int32_t{a} - int32_t{b};
  return static_cast<uint32_t>(d < 0 ? -d : d);
}

// d * d and x * d modulo 2^32.
inline uint32_t orec_mul32(int32_t x, int32_t d) noexcept {
  return static_cast<uint32_t>(x) * static_cast<uint32_t>(d);
}

// q = v / 1024 with truncation toward zero, v taken as signed 32-bit.
inline int32_t orec_axis_quotient(uint32_t v) noexcept { return static_cast<int32_t>(v) / 1024; }

// One axis's share of the weighted projection distance:
// ((q * q) >> 10) * w in 32 bits, the shift arithmetic.
inline uint32_t orec_weighted_axis_term(uint32_t v, int16_t w) noexcept {
  const int32_t q = orec_axis_quotient(v);
  const int32_t qq = static_cast<int32_t>(orec_mul32(q, q));
  return orec_mul32(qq >> 10, w);
}

// The weighted projection distance (S >> 10) - (A >> 10), both arithmetic.
inline int32_t orec_weighted_result(uint32_t S, uint32_t A) noexcept {
  const int32_t s = static_cast<int32_t>(S) >> 10;
  const int32_t a = static_cast<int32_t>(A) >> 10;
  return static_cast<int32_t>(static_cast<uint32_t>(s) - static_cast<uint32_t>(a));
}
