// The routine families that recognition dispatches by processor: one set of
// plain routines, one set per compiled SIMD target, and the process-wide
// choice between them. Every set returns exactly what the plain set returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rec/distance.h"
#include "rec/recognizer.h"

// Projection of R raw values (taken as unsigned 16-bit) to P values with the
// first P rows of `matrix` (R values a row): 32-bit wrapping sums divided by
// 4096 with truncation toward zero. P is below R.
using orec_project_fn = void (*)(int16_t *out, int32_t P, const int16_t *matrix, const int16_t *in,
                                 int32_t R);

// Coarse distances: for each of the `count` entries, the city-block distance
// of `features` and refs[class_index] over P components, clamped to 0..32767.
using orec_coarse_fn = void (*)(const int16_t *features, const int16_t *const *refs,
                                orec_candidate *entries, int32_t count, int32_t P);

// Signature admission of classes first..n-1 in order: a class whose state is
// excluded is skipped; one whose mask (masks[class]) shares a bit with
// `signature` becomes idle; every other one becomes selected and is appended
// to `out` (class index set, distance 0). Returns the number appended.
using orec_admit_fn = int32_t (*)(uint32_t signature, const uint32_t *masks, uint8_t *state,
                                  int32_t first, int32_t n, orec_candidate *out);

// The relaxed signature pass over classes 0..n-1 in order: an idle class
// whose mask (masks[class]) shares bits with `signature` in at most one of
// its eight 4-bit groups becomes selected and is appended to `out` (class
// index set, distance 0); every other state stays. `out` has room for
// `room` entries, as many as can be appended. Returns the number appended.
using orec_relaxed_admit_fn = int32_t (*)(uint32_t signature, const uint32_t *masks, uint8_t *state,
                                          int32_t n, orec_candidate *out, int32_t room);

// Whether the relaxed pass admits a class of mask `mask`: one bit per
// 4-bit group with a conflict, at most one of them set.
inline bool orec_relaxed_admits(uint32_t signature, uint32_t mask) noexcept {
  const uint32_t conflict = signature & mask;
  uint32_t groups = conflict | (conflict >> 1);
  groups = (groups | (groups >> 2)) & 0x11111111u;
  return (groups & (groups - 1)) == 0;
}

// Keeps, in order, the entries whose distance is below `threshold`; returns
// their number.
using orec_cut_off_fn = int32_t (*)(orec_candidate *entries, int32_t count, int32_t threshold);

// The position of the first entry with the smallest distance (count >= 1).
using orec_first_minimum_fn = int32_t (*)(const orec_candidate *entries, int32_t count);

// The position of the first entry whose distance is below `threshold`, or
// `count` when there is none.
using orec_first_below_fn = int32_t (*)(const orec_candidate *entries, int32_t count,
                                        int32_t threshold);

// The k best of `count` entries for the output ranking, when each of the k
// smallest distances occurs once among the entries and is below 65535 (the
// ranking of the k best is then the same by any method): order[t] receives
// the position of the entry with the t-th smallest distance (t < k),
// selected[i] whether entry i is one of the k, and the result is true.
// Otherwise false, with order and selected unspecified.
// 1 <= k <= orec_rank_max_best, k <= count <= orec_rank_max_entries.
constexpr int32_t orec_rank_max_entries = 256;
constexpr int32_t orec_rank_max_best = 16;
using orec_rank_distinct_fn = bool (*)(const orec_candidate *entries, int32_t count, int32_t k,
                                       int32_t *order, uint8_t *selected);

struct orec_routines {
  orec_cityblock_fn cityblock;
  orec_weighted_fn weighted;
  orec_project_fn project;
  orec_coarse_fn coarse;
  orec_admit_fn admit;
  orec_relaxed_admit_fn relaxed_admit;
  orec_cut_off_fn cut_off;
  orec_first_minimum_fn first_minimum;
  orec_first_below_fn first_below;
  orec_rank_distinct_fn rank_distinct;
};

void orec_project_plain(int16_t *out, int32_t P, const int16_t *matrix, const int16_t *in,
                        int32_t R) noexcept;
void orec_coarse_plain(const int16_t *features, const int16_t *const *refs,
                       orec_candidate *entries, int32_t count, int32_t P) noexcept;
int32_t orec_admit_plain(uint32_t signature, const uint32_t *masks, uint8_t *state,
                         int32_t first, int32_t n, orec_candidate *out) noexcept;
int32_t orec_relaxed_admit_plain(uint32_t signature, const uint32_t *masks, uint8_t *state,
                                 int32_t n, orec_candidate *out, int32_t room) noexcept;
int32_t orec_cut_off_plain(orec_candidate *entries, int32_t count, int32_t threshold) noexcept;
int32_t orec_first_minimum_plain(const orec_candidate *entries, int32_t count) noexcept;
int32_t orec_first_below_plain(const orec_candidate *entries, int32_t count,
                               int32_t threshold) noexcept;
bool orec_rank_distinct_plain(const orec_candidate *entries, int32_t count, int32_t k,
                              int32_t *order, uint8_t *selected) noexcept;

// The routines in force: the forced choice's (tw::simd_force), or else the
// processor check's (the plain ones until it has run).
const orec_routines &orec_routines_current() noexcept;
const orec_routines &orec_routines_plain() noexcept;

// The routines of SIMD target `index` (0 .. orec_simd_target_count() - 1,
// best first); the plain ones for any other index.
const orec_routines &orec_routines_target(int index) noexcept;
