// Loading a base dictionary from any byte source: the header match and the
// dispatch to the body reader of the matched row.
#pragma once

#include <cstdint>

#include "common/le_read.h"
#include "dic/base.h"
#include "dic/magic.h"

// Reads the 32-byte header from `in`, matches it against the base rows 1 to
// 10 of the magic table and reads the body. Returns the new object, or
// nullptr for a short header, no matching row, the refused generation-2
// Chinese base row, exhausted memory, or a failed body. The caller owns the
// object (odic_base_delete).
odic_base_t *odic_base_load(tw::Reader &in) noexcept;

// Creates the object for a header already matched to `row` (its head filled:
// generation, language, header, ref_count 0) and reads the body from `in`,
// positioned right after the header. nullptr on any failure and for rows
// whose body is refused. `image`: the bytes are a memory image, from which
// no generation-4 sections are read.
odic_base_t *odic_base_load_body(const odic_magic_row &row, const uint8_t header[32],
                                 tw::Reader &in, bool image = false) noexcept;
