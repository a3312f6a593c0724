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

int32_t recognize_rect(orec_t *rec, const odic_base_t &base, const orec_image_t &image,
                       const orec_rect_t &rect, uint16_t *codes, uint16_t *scores,
                       int32_t flags, const uint16_t *exclude, int32_t count) {
  // Method '#' extracts into a float buffer that the sub-rectangle
  // recognition does not have: it goes through orec_recognition too.
  if (!numeral_v2(base) && !gradient(base) && base.fine_method != 0x23)
    return orec_recognition_more(rec, &image, &rect, codes, scores, flags, exclude, count);
  if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0)
    return OREC_MORE_ERR_BAD_RECT;
  if (int64_t{rect.x} + rect.width > image.width || int64_t{rect.y} + rect.height > image.height)
    return OREC_MORE_ERR_RECT_OUTSIDE;
  const bool use_exclusion = (flags & kExclusionFlag) != 0;
  if (use_exclusion && exclude == nullptr) return OREC_MORE_ERR_NO_RESULT;
  orec_rect_t box = rect;
  if (orec_tighten(&image, &box) != 0) return OREC_MORE_ERR_NO_INK;

  uint16_t all_codes[kMaxResults] = {}, all_scores[kMaxResults] = {};
  const int32_t st = orec_recognition(rec, &image, &box, all_codes, all_scores, kMaxResults);
  if (st != 0) return st;
  const int32_t wanted = std::clamp(count, 0, kMaxResults);
  int32_t n = 0;
  for (int32_t i = 0; i < kMaxResults && n < wanted && all_codes[i] != 0; ++i) {
    if (use_exclusion && std::find(exclude, exclude + kExclusionSize, all_codes[i]) !=
                             exclude + kExclusionSize)
      continue;
    // A character with several classes (designs) is listed once, at its best.
    if (std::find(codes, codes + n, all_codes[i]) != codes + n) continue;
    codes[n] = all_codes[i];
    scores[n] = all_scores[i];
    ++n;
  }
  for (; n < wanted; ++n) codes[n] = scores[n] = 0;
  return TARNWICK_OK;
}

}  // namespace cli
