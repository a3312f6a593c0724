// The built-in numeral dictionary and recognition for every dictionary.
#include "builtin_digits.h"

#include <algorithm>

#include "dic/base.h"
#include "rec/tighten.h"

namespace cli {
namespace {

// The dictionary file's bytes, made by scripts/build-builtin-digits.sh.
const unsigned char kDigitsImage[] = {
#include "builtin_digits.inc"
};

constexpr int32_t kExclusionFlag = 0x800;
constexpr int32_t kExclusionSize = 8;
constexpr int32_t kMaxResults = 64;

bool numeral_v2(const odic_base_t &base) {
  return odic_layout_of(base.generation, base.language) == odic_layout::num2;
}

// Gradient dictionaries have no extractor entry either.
bool gradient(const odic_base_t &base) {
  return odic_layout_of(base.generation, base.language) == odic_layout::gradient;
}

}  // namespace

BasePtr load_builtin_digits() {
  BasePtr b(odic_base_mem_new(kDigitsImage));
  if (!b) throw Error("built-in digits: the dictionary image does not load (out of memory?)");
  return b;
}

int32_t code_language(const odic_base_t &base) { return numeral_v2(base) ? 3 : base.language; }

namespace {

// Ranked candidates asked of the engine when a shorter list is wanted: room
// for several designs of each character, and below 32, where the engine
// would start to keep a wider preselection (and spend longer).
constexpr int32_t kRanked = 31;

// Copies the ranked list into the caller's `wanted` entries, keeping the
// first (best-scored) entry of every code and leaving out excluded codes. A
// character the dictionary holds in several designs comes back once per
// design: left in, its second entry would push the next character out of
// the list and, scored level with the first, make a clear answer look like
// a close call to the bigram re-ranking.
void keep_first_of_each_code(const uint16_t *all_codes, const uint16_t *all_scores,
                             int32_t available, const uint16_t *exclude, uint16_t *codes,
                             uint16_t *scores, int32_t wanted) {
  int32_t n = 0;
  for (int32_t i = 0; i < available && n < wanted && all_codes[i] != 0; ++i) {
    if (exclude != nullptr &&
        std::find(exclude, exclude + kExclusionSize, all_codes[i]) != exclude + kExclusionSize)
      continue;
    if (std::find(codes, codes + n, all_codes[i]) != codes + n) continue;
    codes[n] = all_codes[i];
    scores[n] = all_scores[i];
    ++n;
  }
  for (; n < wanted; ++n) codes[n] = scores[n] = 0;
}

}  // namespace

int32_t recognize_rect(orec_t *rec, const odic_base_t &base, const orec_image_t &image,
                       const orec_rect_t &rect, uint16_t *codes, uint16_t *scores,
                       int32_t flags, const uint16_t *exclude, int32_t count) {
  const int32_t wanted = std::clamp(count, 0, kMaxResults);
  uint16_t all_codes[kMaxResults] = {}, all_scores[kMaxResults] = {};
  // Method '#' extracts into a float buffer that the sub-rectangle
  // recognition does not have: it goes through orec_recognition too.
  if (!numeral_v2(base) && !gradient(base) && base.fine_method != 0x23) {
    if (count < 1 || count > kMaxResults)  // the engine's own answer for such counts
      return orec_recognition_more(rec, &image, &rect, codes, scores, flags, exclude, count);
    const int32_t ask = std::max(wanted, kRanked);
    const int32_t st =
        orec_recognition_more(rec, &image, &rect, all_codes, all_scores, flags, exclude, ask);
    if (st != 0) return st;
    keep_first_of_each_code(all_codes, all_scores, ask, nullptr, codes, scores, wanted);
    return TARNWICK_OK;
  }
  if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0)
    return OREC_MORE_ERR_BAD_RECT;
  if (int64_t{rect.x} + rect.width > image.width || int64_t{rect.y} + rect.height > image.height)
    return OREC_MORE_ERR_RECT_OUTSIDE;
  const bool use_exclusion = (flags & kExclusionFlag) != 0;
  if (use_exclusion && exclude == nullptr) return OREC_MORE_ERR_NO_RESULT;
  orec_rect_t box = rect;
  if (orec_tighten(&image, &box) != 0) return OREC_MORE_ERR_NO_INK;

  const int32_t st = orec_recognition(rec, &image, &box, all_codes, all_scores, kMaxResults);
  if (st != 0) return st;
  keep_first_of_each_code(all_codes, all_scores, kMaxResults, use_exclusion ? exclude : nullptr,
                          codes, scores, wanted);
  return TARNWICK_OK;
}

}  // namespace cli
