// Candidate preselection: projection, coarse selection, expansion, cut-off.
#pragma once

#include <cstdint>

#include "rec/recognizer.h"

// Projects R raw values (taken as unsigned 16-bit) to P values with the first
// P rows of `matrix` (R values per row): sum in 32 bits, divided by 4096 with
// truncation toward zero. When P equals R the raw values are copied.
void orec_project(int16_t *out, int32_t P, const int16_t *matrix, const int16_t *in,
                  int32_t R) noexcept;

// Coarse selection. Return 0, or -1 when no candidate was found.
int orec_select_idle(orec_t *rec) noexcept;
int orec_select_signature(orec_t *rec) noexcept;

// Expansions with cut-off (orec_recognition). Return 0, or -1 when no
// candidate is left.
int orec_expand_a(orec_t *rec) noexcept;
int orec_expand_b(orec_t *rec) noexcept;

// Wide expansions with a fixed-size best list (orec_recognition_more);
// `internal_count` is the number of results wanted. They cannot fail.
void orec_expand_wide_a(orec_t *rec, int32_t internal_count) noexcept;
void orec_expand_wide_b(orec_t *rec, int32_t internal_count) noexcept;
