// The generation-4 numeral dictionary: a floating-point class model over the
// 576 values of the sixteen-direction extractor (6 x 6 mesh, 16 directions),
// for the logarithmic subspace method '#'. Its lead-in follows the class
// count; at load time the per-dimension values are regularized with a term
// common to all classes and the per-class constants of the distance are
// derived. Files (through the generation-4 reader, which then reads the
// sections) and memory images (no sections) share the lead-in.
#pragma once

#include <cstdint>

#include "common/le_read.h"
#include "dic/base.h"

constexpr int32_t odic_num4_language = 4;
constexpr int32_t odic_num4_dim = 576;

// The count that the preparation gives every class (it replaces the
// per-class values of the file, which are read and not used).
constexpr int32_t odic_num4_class_weight = 500;

// Reads the numeral lead-in after the class count (already in
// base.class_count): the axis count K, per class its code, reference vector,
// per-dimension values and K axis vectors, then the n per-class values; and
// prepares the model. Returns 0, 41101 (K unreadable or outside 0..576, a
// truncated body, a mean per-dimension value that is 0 or not finite, no
// extractor) or 41102 (the class block cannot be allocated). On failure the
// arrays it allocated are freed.
int32_t odic_num4_read_leadin(tw::Reader &in, odic_base_t &base) noexcept;

// The body of a memory image: the class count and the lead-in; nothing after
// it is looked at. Same results as above, and 41102 for a class count that is
// outside 1..32767.
int32_t odic_num4_read_image(tw::Reader &in, odic_base_t &base) noexcept;
