// Candidate preselection: the projection of the raw feature vector, the
// coarse selection of classes, the expansions that add related classes when
// even the best class is far, and the cut-off relative to the best distance.
//
// All steps work on the recognizer's candidate list and class state bytes.
// A class is appended at most once per recognition (appending marks it
// selected and later steps append only idle classes), so the list never
// grows past the class space.
#include "rec/preselect.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "common/heap_select.h"
#include "rec/distance.h"
#include "rec/distance_routines.h"

namespace {

constexpr int32_t no_distance = 0x0FFFFFFF;

// Fixed thresholds of the generation-3/4 expansion 'A'.
constexpr int32_t gen34_neighbour_threshold = 5000;
constexpr int32_t gen34_relaxed_threshold = 5800;
constexpr int32_t gen34_range_threshold = 7000;
constexpr int32_t gen34_range_first = 230;
constexpr int32_t gen34_range_last = 375;

int32_t base_count(const orec_t &rec) { return rec.base->class_count; }

void append(orec_t &rec, int32_t cls) {
  if (rec.candidate_count >= rec.class_space) return;  // cannot happen: one entry per class
  rec.candidates[static_cast<size_t>(rec.candidate_count)].class_index = static_cast<int16_t>(cls);
  rec.candidate_count += 1;
  rec.class_state[static_cast<size_t>(cls)] = orec_state_selected;
}

void append_if_idle(orec_t &rec, int32_t cls) {
  if (rec.class_state[static_cast<size_t>(cls)] == orec_state_idle) append(rec, cls);
}

// Every recognition starts from idle classes: the selection of the previous
// one is released, while classes excluded by the restriction stay excluded.
// Written as a select rather than a conditional store, so the loop compiles
// to vector code.
void release_selection(orec_t &rec) {
  uint8_t *state = rec.class_state.data();
  const size_t space = static_cast<size_t>(rec.class_space);
  for (size_t i = 0; i < space; ++i)
    state[i] = state[i] == orec_state_selected ? orec_state_idle : state[i];
}

// The signature has one bit in each of its eight 4-bit groups, telling in
// which of four intervals around its threshold component k lies. A
// dictionary with fewer than eight dimensions leaves the missing components
// at their threshold.
uint32_t signature_of(orec_t &rec) {
  const int16_t *features = rec.proj16();
  const int16_t *thresholds = rec.base->signature_thresholds.data();
  const int32_t P = rec.base->proj_dim;
  uint32_t signature = 0;
  for (int32_t k = 0; k < 8; ++k) {
    const int32_t d = k < P ? int32_t{features[k]} - int32_t{thresholds[k]} : 0;
    int32_t q = (d + 1600) / 800;
    if (q < 0) q = 0;
    if (q > 3) q = 3;
    signature |= 1u << (4 * k + q);
  }
  return signature;
}

// Coarse distances for the entries from position `first` on, keeping track
// of the smallest one (the first of equal minima wins).
void coarse_distances(orec_t &rec, int32_t first) {
  if (first >= rec.candidate_count) return;
  orec_candidate *entries = rec.candidates.data() + first;
  const int32_t count = rec.candidate_count - first;
  const orec_routines &routines = orec_routines_current();
  routines.coarse(rec.proj16(), rec.class_refs.data(), entries, count, rec.base->proj_dim);
  const orec_candidate &least = entries[routines.first_minimum(entries, count)];
  if (least.distance < rec.best_distance) {
    rec.best_distance = least.distance;
    rec.best_class = least.class_index;
  }
}

void reset_best(orec_t &rec) {
  rec.best_distance = no_distance;
  rec.best_class = 0;
}

// The neighbour list of the best class.
void add_neighbours(orec_t &rec) {
  const odic_base_t &base = *rec.base;
  const int32_t n = base_count(rec), K = base.neighbour_width;
  if (base.neighbours.empty() || K <= 0 || rec.best_class < 0 || rec.best_class >= n) return;
  const int16_t *list = base.neighbours.data() + static_cast<size_t>(rec.best_class) * K;
  for (int32_t j = 0; j < K; ++j)
    if (list[j] >= 0 && list[j] < n) append_if_idle(rec, list[j]);
}

// Readmits the base classes that the signature rejected in one component only.
void relaxed_signature_pass(orec_t &rec) {
  const odic_base_t &base = *rec.base;
  if (base.rejection_masks.empty()) return;
  rec.candidate_count += orec_routines_current().relaxed_admit(
      rec.signature, base.rejection_masks.data(), rec.class_state.data(), base_count(rec),
      rec.candidates.data() + rec.candidate_count, rec.class_space - rec.candidate_count);
}

void add_fixed_range(orec_t &rec) {
  const int32_t n = base_count(rec);
  for (int32_t i = gen34_range_first; i <= gen34_range_last && i < n; ++i) append_if_idle(rec, i);
}

// The group list of base class `cls`.
void add_group(orec_t &rec, int32_t cls) {
  const odic_base_t &base = *rec.base;
  const int32_t n = base_count(rec);
  if (base.group_sizes.empty() || base.group_starts.empty() || base.group_members.empty()) return;
  if (cls < 0 || cls >= n) return;
  const uint32_t size = base.group_sizes[static_cast<size_t>(cls)];
  const uint64_t start = base.group_starts[static_cast<size_t>(cls)];
  if (start + size > base.group_members.size()) return;
  for (uint32_t j = 0; j < size; ++j) {
    const int16_t member = base.group_members[static_cast<size_t>(start + j)];
    if (member >= 0 && member < n) append_if_idle(rec, member);
  }
}

// The smallest distance of `count` entries (count >= 1).
uint16_t least_distance(const orec_routines &routines, const orec_candidate *entries, int32_t count) {
  return entries[routines.first_minimum(entries, count)].distance;
}

// Orders the first k positions (k <= 8): for each position i, every later
// position j up to `limit` whose distance is below the one at i swaps with
// i, in order of j. Only those swaps change anything, so the scan jumps from
// one to the next, and over whole blocks of 64 whose smallest distance is not
// below the one at i (block 0, which holds the k positions, is scanned).
void partial_selection_sort(orec_t &rec, int32_t k, int32_t limit) {
  orec_candidate *c = rec.candidates.data();
  const orec_routines &routines = orec_routines_current();
  auto scan = [&](int32_t i, int32_t from, int32_t to) {
    for (int32_t j = from; j < to; ++j) {
      j += routines.first_below(c + j, to - j, c[i].distance);
      if (j == to) break;
      std::swap(c[i], c[j]);
    }
  };
  constexpr int32_t block = 64, max_blocks = 512;
  const int32_t blocks = limit / block;
  if (blocks < 2 || blocks > max_blocks) {
    for (int32_t i = 0; i < k; ++i) scan(i, i + 1, limit);
    return;
  }
  uint16_t least[max_blocks];
  for (int32_t b = 1; b < blocks; ++b) least[b] = least_distance(routines, c + b * block, block);
  for (int32_t i = 0; i < k; ++i) {
    scan(i, i + 1, block);
    for (int32_t b = 1; b < blocks; ++b) {
      if (least[b] >= c[i].distance) continue;
      scan(i, b * block, (b + 1) * block);
      least[b] = least_distance(routines, c + b * block, block);
    }
    scan(i, blocks * block, limit);
  }
}

// Keeps, in order, the entries whose distance is below `threshold`.
void cut_off(orec_t &rec, int32_t threshold) {
  rec.candidate_count =
      orec_routines_current().cut_off(rec.candidates.data(), rec.candidate_count, threshold);
}

int32_t cut_off_threshold(const orec_t &rec) {
  const odic_base_t &base = *rec.base;
  const int32_t best = rec.best_distance;
  if (base.generation == 6) {
    // best x slope in wrapping 32-bit arithmetic, then / 1000 and + offset.
    const uint32_t product = static_cast<uint32_t>(best) * static_cast<uint32_t>(base.expansion_params[2]);
    const int32_t scaled = static_cast<int32_t>(product) / 1000;
    return static_cast<int32_t>(static_cast<uint32_t>(scaled) +
                                static_cast<uint32_t>(base.expansion_params[3]));
  }
  return static_cast<int32_t>(best * 1.4 + 1400.0);
}

// The number of entries that the wide expansions keep for `internal_count`
// results, and the keeping itself: the best L by increasing distance. Few
// entries are near the L-th best: the smallest distances of L or more blocks
// of entries are distances of as many entries, so the L-th smallest of them
// bounds the L-th best, and the selection works on the blocks within it.
void keep_best(orec_t &rec, int32_t internal_count) {
  const int32_t L = internal_count < 32 ? 64 : 2 * internal_count;
  const int32_t N = rec.candidate_count;
  if (N < L) return;
  orec_candidate *c = rec.candidates.data();
  auto distance_key = [](const orec_candidate &e) { return uint32_t{e.distance}; };
  rec.candidate_count = L;
  // Blocks of 16; below 16 L entries (or above 2048 blocks), the plain
  // selection is as fast.
  constexpr int32_t block = 16, max_blocks = 2048;
  const int32_t blocks = (N + block - 1) / block;
  if (N < block * L || blocks > max_blocks) {
    tw::heap_select(c, N, L, [](const orec_candidate &a, const orec_candidate &b) {
      return a.distance < b.distance;
    });
    return;
  }
  const orec_routines &routines = orec_routines_current();
  uint16_t least[max_blocks], order[max_blocks];
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t first = b * block;
    least[b] = order[b] = least_distance(routines, c + first, first + block < N ? block : N - first);
  }
  std::nth_element(order, order + (L - 1), order + blocks);
  const uint32_t bound = order[L - 1];
  int32_t within[tw::heap_select_max_within];
  int32_t count = 0;
  for (int32_t b = 0; b < blocks && count <= tw::heap_select_max_within; ++b) {
    if (least[b] > bound) continue;
    const int32_t end = b * block + block < N ? b * block + block : N;
    for (int32_t pos = b * block; pos < end; ++pos) {
      if (c[pos].distance > bound) continue;
      if (count == tw::heap_select_max_within) {
        ++count;  // too many for the paths: the plain selection
        break;
      }
      within[count++] = pos;
    }
  }
  // The exact L-th best distance, from the entries within the bound, makes
  // the paths fewer.
  uint32_t tight = bound;
  if (count >= L && count <= tw::heap_select_max_within) {
    uint16_t values[tw::heap_select_max_within];
    for (int32_t j = 0; j < count; ++j) values[j] = c[within[j]].distance;
    std::nth_element(values, values + (L - 1), values + count);
    tight = values[L - 1];
    int32_t kept = 0;
    for (int32_t j = 0; j < count; ++j)
      if (c[within[j]].distance <= tight) within[kept++] = within[j];
    count = kept;
  }
  tw::heap_select_within(c, N, L, distance_key, tight, within, count);
}

bool is_gen34(const orec_t &rec) {
  return rec.base->generation == 3 || rec.base->generation == 4;
}

}  // namespace

void orec_project(int16_t *out, int32_t P, const int16_t *matrix, const int16_t *in,
                  int32_t R) noexcept {
  if (P == R) {
    for (int32_t i = 0; i < R; ++i) out[i] = in[i];
    return;
  }
  orec_routines_current().project(out, P, matrix, in, R);
}

void orec_project_plain(int16_t *out, int32_t P, const int16_t *matrix, const int16_t *in,
                        int32_t R) noexcept {
  for (int32_t j = 0; j < P; ++j) {
    const int16_t *row = matrix + static_cast<ptrdiff_t>(j) * R;
    uint32_t sum = 0;  // the 32-bit accumulator, wrapping
    for (int32_t i = 0; i < R; ++i) {
      const int32_t raw = static_cast<uint16_t>(in[i]);
      sum += static_cast<uint32_t>(int32_t{row[i]} * raw);  // fits: |row| <= 2^15, raw < 2^16
    }
    out[j] = static_cast<int16_t>(static_cast<int32_t>(sum) / 4096);
  }
}

void orec_coarse_plain(const int16_t *features, const int16_t *const *refs,
                       orec_candidate *entries, int32_t count, int32_t P) noexcept {
  for (int32_t pos = 0; pos < count; ++pos) {
    int32_t d = orec_cityblock_plain(features, refs[static_cast<size_t>(entries[pos].class_index)], P);
    if (d > 32767) d = 32767;
    if (d < 0) d = 0;
    entries[pos].distance = static_cast<uint16_t>(d);
  }
}

int32_t orec_admit_plain(uint32_t signature, const uint32_t *masks, uint8_t *state,
                         int32_t first, int32_t n, orec_candidate *out) noexcept {
  int32_t appended = 0;
  for (int32_t i = first; i < n; ++i) {
    if (state[i] == orec_state_excluded) continue;
    if ((signature & masks[i]) != 0) {
      state[i] = orec_state_idle;
    } else {
      out[appended++] = {0, static_cast<int16_t>(i)};
      state[i] = orec_state_selected;
    }
  }
  return appended;
}

int32_t orec_relaxed_admit_plain(uint32_t signature, const uint32_t *masks, uint8_t *state,
                                 int32_t n, orec_candidate *out, int32_t room) noexcept {
  int32_t appended = 0;
  for (int32_t i = 0; i < n && appended < room; ++i) {
    if (state[i] != orec_state_idle || !orec_relaxed_admits(signature, masks[i])) continue;
    out[appended++] = {0, static_cast<int16_t>(i)};
    state[i] = orec_state_selected;
  }
  return appended;
}

int32_t orec_cut_off_plain(orec_candidate *entries, int32_t count, int32_t threshold) noexcept {
  int32_t kept = 0;
  for (int32_t pos = 0; pos < count; ++pos)
    if (int32_t{entries[pos].distance} < threshold) entries[kept++] = entries[pos];
  return kept;
}

int32_t orec_first_minimum_plain(const orec_candidate *entries, int32_t count) noexcept {
  int32_t first = 0;
  for (int32_t pos = 1; pos < count; ++pos)
    if (entries[pos].distance < entries[first].distance) first = pos;
  return first;
}

int32_t orec_first_below_plain(const orec_candidate *entries, int32_t count,
                               int32_t threshold) noexcept {
  if (threshold <= 0) return count > 0 ? count : 0;  // no distance is below
  int32_t pos = 0;
  while (pos < count && int32_t{entries[pos].distance} >= threshold) ++pos;
  return pos;
}

bool orec_rank_distinct_plain(const orec_candidate *entries, int32_t count, int32_t k,
                              int32_t *order, uint8_t *selected) noexcept {
  // An entry's rank is the number of smaller distances; the k entries of
  // rank below k are the k best when none of them shares its distance.
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t d = entries[i].distance;
    int32_t less = 0, equal = 0;
    for (int32_t j = 0; j < count; ++j) {
      less += entries[j].distance < d;
      equal += entries[j].distance == d;
    }
    selected[i] = less < k;
    if (less >= k) continue;
    if (equal != 1 || d == 0xFFFF) return false;
    order[less] = i;
  }
  return true;
}

int orec_select_idle(orec_t *rec) noexcept {
  release_selection(*rec);
  rec->candidate_count = 0;
  const int32_t n = base_count(*rec), c = rec->visible_user_count();
  for (int32_t i = 0; i < n + c; ++i) append_if_idle(*rec, i);
  return rec->candidate_count > 0 ? 0 : -1;
}

int orec_select_signature(orec_t *rec) noexcept {
  const odic_base_t &base = *rec->base;
  if (base.signature_thresholds.empty() || base.rejection_masks.empty())
    return orec_select_idle(rec);  // no coarse data to select with

  rec->signature = signature_of(*rec);
  release_selection(*rec);
  const int32_t n = base_count(*rec), c = rec->visible_user_count();
  uint8_t *state = rec->class_state.data();
  if (rec->restrict_count == 0)
    for (int32_t i = 0; i < n + c; ++i) state[i] = orec_state_idle;

  rec->candidate_count = orec_routines_current().admit(
      rec->signature, base.rejection_masks.data(), state, 0, n, rec->candidates.data());
  for (int32_t i = n; i < n + c; ++i)
    if (state[i] != orec_state_excluded) append(*rec, i);

  // The signature rejected everything: every admitted class competes.
  if (rec->candidate_count <= 0)
    for (int32_t i = 0; i < n + c; ++i)
      if (state[i] != orec_state_excluded) append(*rec, i);
  return rec->candidate_count > 0 ? 0 : -1;
}

int orec_expand_a(orec_t *rec) noexcept {
  const odic_base_t &base = *rec->base;
  reset_best(*rec);
  coarse_distances(*rec, 0);
  const int32_t first_added = rec->candidate_count;
  const int32_t best = rec->best_distance;
  if (is_gen34(*rec)) {
    if (best > gen34_neighbour_threshold) {
      add_neighbours(*rec);
      if (best > gen34_relaxed_threshold) {
        relaxed_signature_pass(*rec);
        if (base.language == 0 && best > gen34_range_threshold) add_fixed_range(*rec);
      }
    }
  } else if (best > base.expansion_params[0]) {
    add_neighbours(*rec);
    if (best > base.expansion_params[1]) relaxed_signature_pass(*rec);
  }
  coarse_distances(*rec, first_added);
  cut_off(*rec, cut_off_threshold(*rec));
  return rec->candidate_count > 0 ? 0 : -1;
}

int orec_expand_b(orec_t *rec) noexcept {
  const odic_base_t &base = *rec->base;
  reset_best(*rec);
  coarse_distances(*rec, 0);
  const int32_t first_added = rec->candidate_count;
  const int32_t k = first_added < 8 ? first_added : 8;
  const int32_t best = rec->best_distance;
  if (k > 0 && best > base.expansion_params[0]) {
    partial_selection_sort(*rec, k, first_added);
    add_group(*rec, rec->candidates[0].class_index);
    if (best > base.expansion_params[1])
      for (int32_t pos = 1; pos < k; ++pos)
        add_group(*rec, rec->candidates[static_cast<size_t>(pos)].class_index);
    coarse_distances(*rec, first_added);
  }
  cut_off(*rec, cut_off_threshold(*rec));
  return rec->candidate_count > 0 ? 0 : -1;
}

void orec_expand_wide_a(orec_t *rec, int32_t internal_count) noexcept {
  reset_best(*rec);
  coarse_distances(*rec, 0);
  const int32_t first_added = rec->candidate_count;
  add_neighbours(*rec);
  relaxed_signature_pass(*rec);
  if (is_gen34(*rec) && rec->base->language == 0) add_fixed_range(*rec);
  coarse_distances(*rec, first_added);
  keep_best(*rec, internal_count);
}

void orec_expand_wide_b(orec_t *rec, int32_t internal_count) noexcept {
  reset_best(*rec);
  coarse_distances(*rec, 0);
  const int32_t first_added = rec->candidate_count;
  const int32_t k = first_added < 8 ? first_added : 8;
  partial_selection_sort(*rec, k, first_added);
  for (int32_t pos = 0; pos < k; ++pos)
    add_group(*rec, rec->candidates[static_cast<size_t>(pos)].class_index);
  coarse_distances(*rec, first_added);
  keep_best(*rec, internal_count);
}
