// The reader of gradient dictionary bodies (generations 2 and 6): a
// projection of the 392-value gradient feature to 128 values, a global
// variance term, the class codes, and per class a mean and 20 eigenpairs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/le_read.h"
#include "dic/base.h"

// Sizes of the gradient layout.
constexpr int32_t odic_grad_feature = 392;
constexpr int32_t odic_grad_projected = 128;
constexpr int32_t odic_grad_eigenpairs = 20;
constexpr size_t odic_grad_projection_values = 392 * 128;  // 50176

// One class record in memory, 688 bytes: the preselection constant, the
// constant added to the distance, the mean, then the 20 eigenvalue weights
// (doubles). The eigenvectors are kept apart, by component (grad_copies.h).
// Offsets in bytes:
constexpr size_t odic_grad_record_size = 688;
constexpr size_t odic_grad_first_at = 0;
constexpr size_t odic_grad_second_at = 8;
constexpr size_t odic_grad_mean_at = 16;
constexpr size_t odic_grad_weights_at = 16 + 4 * 128;

// Reads the body from `in`, positioned right after the 32-byte header, into
// `base` (the projection by columns, the class records, the eigenvectors by
// component), whose head (generation 2 or 6, language 7, header) is filled.
// Returns 0, 41102 when the class count is unreadable or outside 1..32767,
// or 41101 for any later failure: exhausted memory, a body shorter than its
// class count needs, a missing generation-6 trailer, or the score code 'p'
// with values that give no score line (a >= 0 or c = 0). On failure every
// array of `base` has been freed again.
int32_t odic_grad_read(tw::Reader &in, odic_base_t &base) noexcept;
