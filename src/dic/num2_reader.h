// The reader of generation-2 numeral base dictionary bodies: a class count
// and one fixed-size record per class (code, reference vector, ten axis
// vectors, ten axis weights, scale and offset). Files and memory images
// share it through tw::Reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/le_read.h"
#include "dic/base.h"

// Geometry of the layout: 64 raw values (type-3 extractor, 4 x 4 mesh, four
// directions) compared with templates of the same length along ten axes.
constexpr int32_t odic_num2_dim = 64;
constexpr int32_t odic_num2_axes = 10;

// Bytes of one class record: u16 code, i16 reference vector [64], i16 axis
// vectors [10 x 64], i16 axis weights [10], u16 scale, u16 offset.
constexpr size_t odic_num2_record_bytes =
    2 * (odic_num2_dim + odic_num2_axes * (odic_num2_dim + 1)) + 6;
static_assert(odic_num2_record_bytes == 1434);

// Status of the reader for everything but the class count (no extractor,
// exhausted memory, records short of the count). The class count itself
// fails with odic_status_body_codes (gen6_reader.h).
constexpr int32_t odic_status_num2 = 41100;

// Reads the body from `in`, positioned right after the 32-byte header, into
// `base`, whose head is filled. The class count must lie in 1..32767 and its
// records must fit the bytes left before anything is allocated. Returns 0,
// 41102 (class count unreadable or out of range) or 41100; on failure every
// array of `base` is freed again.
int32_t odic_num2_read(tw::Reader &in, odic_base_t &base) noexcept;
