// Bigram re-ranking: when the best two candidates of a recognition are
// close, every candidate earns the bigram weights of (previous character,
// candidate) and (candidate, next character), and the list is sorted again.
#include <cstdint>

#include "dic/base.h"
#include "rec/recognizer.h"
#include "tarnwick.h"

namespace {

constexpr int32_t not_found = -1;
constexpr uint32_t score_cap = 10000;

// The bigram tables of a dictionary, bounded by the sizes of its arrays.
struct freq_tables {
  const uint16_t *codes;
  const uint32_t *offsets;
  const uint16_t *counts;
  const odic_freq_pair *pairs;
  size_t classes;
  size_t pair_count;
  int32_t language;
};

bool tables_of(const odic_base_t &base, freq_tables &t) noexcept {
  if (base.generation < 2 || base.generation > 6) return false;
  odic_layout layout = odic_layout_of(base.generation, base.language);
  if (layout != odic_layout::gen6 && layout != odic_layout::gen34) return false;
  if (base.freq_offsets.empty() || base.freq_counts.empty()) return false;
  size_t n = base.class_count > 0 ? static_cast<size_t>(base.class_count) : 0;
  if (n > base.codes.size()) n = base.codes.size();
  if (n > base.freq_offsets.size()) n = base.freq_offsets.size();
  if (n > base.freq_counts.size()) n = base.freq_counts.size();
  t = {base.codes.data(), base.freq_offsets.data(), base.freq_counts.data(),
       base.freq_pairs.data(), n, base.freq_pairs.size(), base.language};
  return true;
}

// Class index of a code, or not_found. The code table ascends strictly.
int32_t class_of(const freq_tables &t, uint16_t code) noexcept {
  if (code == 0 || t.classes == 0) return not_found;
  // Language-0 dictionaries file this code under 0x213C.
  if (t.language == 0 && code == 0x2248) code = 0x213C;
  if (code < t.codes[0] || code > t.codes[t.classes - 1]) return not_found;
  size_t lo = 0, hi = t.classes;  // search [lo, hi)
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (t.codes[mid] == code) return static_cast<int32_t>(mid);
    if (t.codes[mid] < code) lo = mid + 1;
    else hi = mid;
  }
  return not_found;
}

// Weight stored for class a followed by class b; 0 when there is none.
uint32_t pair_value(const freq_tables &t, int32_t a, int32_t b) noexcept {
  size_t start = t.offsets[a];
  size_t n = t.counts[a];
  for (size_t k = 0; k < n && start + k < t.pair_count; ++k)
    if (t.pairs[start + k].class_index == static_cast<uint32_t>(b)) return t.pairs[start + k].weight;
  return 0;
}

// The closeness limit of the second score, for a first score s0.
int32_t closeness_limit(uint16_t s0) noexcept {
  // One rounding per step, as written: the boundaries depend on it.
  double s = s0;
  double slope = 0.00007 * s;
  slope = 2.8 - slope;
  double t = s * slope;
  t = t - 11714.0;
  return static_cast<int32_t>(t);
}

}  // namespace

extern "C" {

TARNWICK_API int32_t orec_freq2(orec_t *rec, uint16_t *codes, uint16_t *scores, int32_t count,
                                int32_t prev, int32_t next) {
  if (rec == nullptr || codes == nullptr || scores == nullptr || rec->base == nullptr)
    return OREC_ERR_BAD_RECOGNIZER;
  freq_tables t;
  if (!tables_of(*rec->base, t)) return OREC_FREQ2_ERR_NO_TABLES;
  if (count < 2) return TARNWICK_OK;
  if (static_cast<int32_t>(scores[1]) <= closeness_limit(scores[0])) return TARNWICK_OK;

  const int32_t before = class_of(t, static_cast<uint16_t>(static_cast<uint32_t>(prev) & 0xFFFF));
  const int32_t after = class_of(t, static_cast<uint16_t>(static_cast<uint32_t>(next) & 0xFFFF));
  if (before == not_found && after == not_found) return TARNWICK_OK;

  const size_t n = static_cast<size_t>(count);
  for (size_t i = 0; i < n; ++i) {
    int32_t cls = class_of(t, codes[i]);
    if (cls == not_found) continue;
    uint32_t bonus = 0;
    if (before != not_found) bonus += pair_value(t, before, cls);
    if (after != not_found) bonus += pair_value(t, cls, after);
    if (bonus == 0) continue;
    uint32_t sum = scores[i] + bonus;
    scores[i] = static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);  // saturate, never wrap
  }

  // Stable exchange sort by descending score: equal scores keep their order.
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = n - 1; j-- > i;) {
      if (scores[j + 1] > scores[j]) {
        uint16_t s = scores[j];
        scores[j] = scores[j + 1];
        scores[j + 1] = s;
        uint16_t c = codes[j];
        codes[j] = codes[j + 1];
        codes[j + 1] = c;
      }
    }
  }
  // Cap after sorting, so capped candidates keep the order of their sums.
  for (size_t i = 0; i < n; ++i)
    if (scores[i] > score_cap) scores[i] = static_cast<uint16_t>(score_cap);
  return TARNWICK_OK;
}

}  // extern "C"
