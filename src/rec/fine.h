// The fine stage: one distance per candidate by the recognizer's method, and
// the ranking and output of the results.
#pragma once

#include <cstdint>

#include "rec/recognizer.h"

// Computes the fine distance of every candidate by fine_method.
void orec_fine_stage(orec_t *rec) noexcept;

// Ranks the candidates and writes min(count, candidates) codes and scores,
// then zero entries up to entry `minimum` - 1.
void orec_output(orec_t *rec, uint16_t *codes, uint16_t *scores, int32_t count,
                 int32_t minimum) noexcept;

// The score of distance d under the recognizer's score parameters.
uint16_t orec_score_of(const orec_t *rec, uint32_t d) noexcept;
