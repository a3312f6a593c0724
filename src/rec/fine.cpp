// The fine stage (one distance per candidate by the recognizer's method) and
// the ranking, code lookup and score mapping of the output step.
#include "rec/fine.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "common/heap_select.h"
#include "rec/distance.h"
#include "rec/distance_routines.h"
#include "rec/grad_method.h"
#include "rec/subspace_fixed.h"
#include "rec/subspace_log.h"

namespace {

// A projection distance plus the class's bias, clamped to 0..32767.
uint16_t biased(const orec_t &rec, int32_t cls, int32_t distance) {
  int64_t d = distance;
  if (!rec.class_bias.empty()) d += *rec.class_bias[static_cast<size_t>(cls)];
  if (d < 0) d = 0;
  if (d > 32767) d = 32767;
  return static_cast<uint16_t>(d);
}

void projection_stage(orec_t &rec) {
  const int32_t B = rec.base->axis_count, P = rec.base->proj_dim;
  const int16_t *features = rec.proj16();
  int32_t *work = rec.projection_work.data();
  for (int32_t pos = 0; pos < rec.candidate_count; ++pos) {
    orec_candidate &entry = rec.candidates[static_cast<size_t>(pos)];
    const size_t c = static_cast<size_t>(entry.class_index);
    const int32_t d =
        orec_projection_distance(features, rec.class_refs[c], rec.class_axes[c], B, P, work);
    entry.distance = biased(rec, entry.class_index, d);
  }
}

void weighted_stage(orec_t &rec) {
  const orec_weighted_fn weighted = orec_weighted_current();
  const int32_t B = rec.base->axis_count, P = rec.base->proj_dim;
  const int16_t *features = rec.proj16();
  int32_t *work = rec.projection_work.data();
  for (int32_t pos = 0; pos < rec.candidate_count; ++pos) {
    orec_candidate &entry = rec.candidates[static_cast<size_t>(pos)];
    const size_t c = static_cast<size_t>(entry.class_index);
    const int32_t d = weighted(features, rec.class_refs[c], rec.class_axes[c],
                               rec.class_weights[c], B, P, work);
    entry.distance = biased(rec, entry.class_index, d);
  }
}

// Selection sort of the first k positions for the numeral method, whose
// distance 0 ranks after every other distance.
void numeral_selection_sort(orec_t &rec, int32_t k) {
  orec_candidate *c = rec.candidates.data();
  const int32_t N = rec.candidate_count;
  for (int32_t i = 0; i < k; ++i)
    for (int32_t j = i + 1; j < N; ++j)
      if (c[j].distance != 0 && (c[j].distance < c[i].distance || c[i].distance == 0))
        std::swap(c[i], c[j]);
}

// The k best candidates first, best first, as the heap selection ranks them,
// when each of the k smallest distances occurs once: the ranking is then
// the same by any method, and counting each entry's smaller distances (the
// processor's fast routine) avoids the heap's unpredictable branches. The
// entries after the first k keep their old order. False, the list
// untouched, on a shared distance or for lists too long; the heap takes
// those.
bool rank_distinct_best(orec_t &rec, int32_t k) {
  const int32_t N = rec.candidate_count;
  if (k <= 0 || k > orec_rank_max_best || N > orec_rank_max_entries) return false;
  orec_candidate *c = rec.candidates.data();
  int32_t order[orec_rank_max_best];
  uint8_t selected[orec_rank_max_entries];
  if (!orec_routines_current().rank_distinct(c, N, k, order, selected)) return false;
  orec_candidate best[orec_rank_max_best];
  for (int32_t t = 0; t < k; ++t) best[t] = c[order[t]];
  // The others move back behind the k, from the last one on; a selected
  // entry is written too but overwritten by the next one kept.
  int32_t to = N - 1;
  for (int32_t i = N - 1; i >= 0; --i) {
    c[to] = c[i];
    to -= selected[i] ? 0 : 1;
  }
  for (int32_t t = 0; t < k; ++t) c[t] = best[t];
  return true;
}

uint16_t code_of(const orec_t &rec, int32_t cls) {
  const int32_t n = rec.base->class_count;
  if (cls >= 0 && cls < n) return rec.base->codes[static_cast<size_t>(cls)];
  if (rec.user != nullptr && cls >= n && cls - n < rec.user->capacity)
    return rec.user->codes[static_cast<size_t>(cls - n)];
  return 0;
}

}  // namespace

void orec_fine_stage(orec_t *rec) noexcept {
  switch (rec->fine_method) {
    case orec_fine_projection:
      projection_stage(*rec);
      break;
    case orec_fine_weighted:
      weighted_stage(*rec);
      break;
    case orec_fine_subspace_log:
      orec_subspace_log_stage(*rec);
      break;
    case orec_fine_subspace_fixed:
      orec_subspace_fixed_stage(*rec);
      break;
    case orec_fine_gradient:
      orec_grad_stage(rec);
      break;
    default:
      break;
  }
}

uint16_t orec_score_of(const orec_t *rec, uint32_t d) noexcept {
  const odic_score_params &p =
      rec->score_code == orec_score_dictionary ? rec->base->score : odic_builtin_score;
  const double distance = d;
  if (distance < p.s4) return 10000;
  if (distance > p.s5) return 0;
  const double score = std::trunc((distance * p.s1 + p.s2) / p.s3);
  // Parameters from a dictionary may put the line outside 0..10000 (or make
  // it undefined); a score never leaves that range.
  if (!(score > 0.0)) return 0;
  if (score > 10000.0) return 10000;
  return static_cast<uint16_t>(score);
}

void orec_output(orec_t *rec, uint16_t *codes, uint16_t *scores, int32_t count,
                 int32_t minimum) noexcept {
  const int32_t N = rec->candidate_count;
  int32_t k = count < N ? count : N;
  if (k < 0) k = 0;

  switch (rec->feature_type) {
    case 3:  // numeral dictionaries
      numeral_selection_sort(*rec, k);
      break;
    case 4:  // gradient method: the fine stage left its candidates in order
      break;
    default:
      if (rank_distinct_best(*rec, k)) break;
      tw::heap_select(rec->candidates.data(), N, k,
                      [](const orec_candidate &a, const orec_candidate &b) {
                        return a.distance < b.distance;
                      });
      break;
  }

  for (int32_t t = 0; t < k; ++t) {
    const orec_candidate &entry = rec->candidates[static_cast<size_t>(t)];
    codes[t] = code_of(*rec, entry.class_index);
    scores[t] = orec_score_of(rec, entry.distance);
  }
  for (int32_t t = k; t < minimum; ++t) {
    codes[t] = 0;
    scores[t] = 0;
  }
}
