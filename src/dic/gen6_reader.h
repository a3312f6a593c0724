// The reader of generation-6 base dictionary bodies (general and numeral):
// the lead-in that names the classes, dimensions and extractor, then tagged
// sections, one per recognition stage.
#pragma once

#include <cstdint>

#include "common/le_read.h"
#include "dic/base.h"

// Status codes of the body readers; they never leave the load functions.
constexpr int32_t odic_status_body = 41101;        // any failure after the codes
constexpr int32_t odic_status_body_codes = 41102;  // class count or codes

// Limits that no extractor comes near; larger values mean a damaged file.
constexpr int32_t odic_gen6_max_raw_dim = 4096;
constexpr int32_t odic_gen6_max_neighbour_width = 32767;

// Reads the body from `in`, positioned right after the 32-byte header, into
// `base`, whose head (generation, language, header) is filled. Returns 0, or
// 41102 / 41101; on failure every array of `base` has been freed again.
int32_t odic_gen6_read(tw::Reader &in, odic_base_t &base) noexcept;
