// Reading user dictionary files, from a file or any other byte source.
#pragma once

#include <cstdint>

#include "common/le_read.h"
#include "user/user.h"

// Limits on the entry geometry of a generation-6 user dictionary. No
// extractor makes more than a few hundred values, so anything beyond these is
// a damaged file.
constexpr int32_t odic_user_max_capacity = 32767;
constexpr int32_t odic_user_max_dim = 4096;

// Reads a user dictionary (32-byte header and body) from `in` and returns
// the new object, or nullptr for an unknown or generation-5 header, a damaged
// or truncated body, or exhausted memory. writable must be 0 or 1.
odic_user_t *odic_user_load(tw::Reader &in, int32_t writable) noexcept;

// Points every slot record at its entry in `vectors` (reference vector, axis
// vectors, and for method '"' the axis weights).
void odic_user_fill_slots(odic_user_t &user) noexcept;
