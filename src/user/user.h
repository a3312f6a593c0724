// The loaded user dictionary: templates the host trained from its own images.
#pragma once

#include <cstdint>

#include "common/owner.h"
#include "dic/base.h"
#include "dic/describe.h"
#include "tarnwick.h"

// Fixed capacity and geometry of user generations 2 to 4.
constexpr int32_t odic_user_fixed_capacity = 1000;
constexpr int32_t odic_user_fixed_entry_values = 120;  // 24 reference + 4 x 24 axes

struct odic_user_t {
  int32_t generation = 0;  // 2, 3, 4 or 6
  int32_t language = 0;    // tag code; 0 for generation 3, -1 for generation 2
  uint8_t header[32] = {};
  int32_t capacity = 0;  // 1000 for generations 2 to 4
  int32_t count = 0;     // slots in use: 0..count-1
  tw::Array<uint16_t> codes;  // capacity codes
  int32_t method = 0;         // '!' (33) or '"' (34)
  int32_t raw_dim = 0;
  int32_t proj_dim = 0;
  int32_t axis_count = 0;
  // Per slot references into vectors (generation 6; for generations 2 to 4
  // they are filled too, so every reader can use them).
  tw::Array<odic_class_record> slots;
  tw::Array<int16_t> vectors;  // capacity entries of entry_values() values
  tw::Array<int16_t> biases;   // capacity biases, or empty
  int32_t attach_count = 0;
  int32_t writable = 0;

  // Values per entry: (K + 1) x P for '!', P + (P + 1) x K for '"'.
  int64_t entry_values() const noexcept {
    int64_t p = proj_dim, k = axis_count;
    return method == orec_fine_weighted ? p + (p + 1) * k : (k + 1) * p;
  }
};
