// The readers of generation-3 and generation-4 base dictionary bodies. They
// fix the pipeline instead of describing it: the four-direction extractor on
// a 4 x 4 mesh (64 raw values), a 64 x 64 projection to 24 template values,
// four axis vectors per class, neighbour lists, and optionally signature
// data, distance biases and bigram tables. The generation-4 reader also
// serves the generation-4 numeral dictionary (language 4), whose lead-in is
// read by num4_reader.h; the sections after it are those read here.
#pragma once

#include <cstdint>

#include "common/le_read.h"
#include "dic/base.h"

// Fixed geometry of the general dictionaries.
constexpr int32_t odic_gen34_raw_dim = 64;
constexpr int32_t odic_gen34_proj_dim = 24;
constexpr int32_t odic_gen34_axes = 4;
constexpr int32_t odic_gen34_template_values = 120;  // 24 reference + 4 x 24 axes
constexpr int32_t odic_gen3_neighbour_width = 30;

// The generation-3 bigram block: 54623 16-bit values, carried only by
// dictionaries of exactly 3970 classes.
constexpr int32_t odic_gen3_bigram_values = 54623;
constexpr int32_t odic_gen3_bigram_classes = 3970;

// Status of the generation-3 reader for a failed allocation or no extractor.
constexpr int32_t odic_status_gen3 = 41100;

// Read the body from `in`, positioned right after the 32-byte header, into
// `base`, whose head is filled. Return 0, 41102 (class count unreadable or
// outside 1..32767), 41100 or 41101; on failure every array of `base` has
// been freed again. A generation-3 body must be complete; a generation-4
// body may end after its lead-in or after any whole section.
int32_t odic_gen3_read(tw::Reader &in, odic_base_t &base) noexcept;
int32_t odic_gen4_read(tw::Reader &in, odic_base_t &base) noexcept;

// Frees every array of the generation-3/4 layout and clears its fields.
void odic_gen34_reset(odic_base_t &base) noexcept;
