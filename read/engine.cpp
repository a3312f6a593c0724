/*
 * Loads dictionaries, makes recognizers over them and turns a glyph bitmap into ranked candidates,
 * reporting load, creation and restriction failures as Error and recognition failures as status
 * codes. A glyph passes through GlyphRecognizer::recognize, which checks the rectangle, shrinks it
 * to its ink and scales it if its size needs it, then through recognize_rect, which picks the
 * engine call the dictionary supports and leaves one entry per code. Recognizer creation and every
 * deletion made by the owners share one process-wide mutex. Recognition itself takes no lock.
 */
#include "read/engine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/file_map.h"
#include "rec/tighten.h"
#include "read/codeset.h"

namespace reading {

std::string status_text(const std::string &what, int32_t status) {
  return what + ": " + tarnwick_status_message(status) + " (status " + std::to_string(status) +
         ")";
}

// The function-local static is created on first use, safely across threads, and gives all callers
// the same mutex. It is not recursive, so a thread already holding it must not let one of the
// owners delete its object, because the deleter locks it again.
std::mutex &engine_lifetime_lock() {
  static std::mutex lock;
  return lock;
}

void BaseDeleter::operator()(odic_base_t *b) const noexcept {
  std::lock_guard<std::mutex> hold(engine_lifetime_lock());
  odic_base_delete(b);
}

void UserDeleter::operator()(odic_user_t *u) const noexcept {
  std::lock_guard<std::mutex> hold(engine_lifetime_lock());
  odic_user_delete(u);
}

void RecDeleter::operator()(orec_t *r) const noexcept {
  std::lock_guard<std::mutex> hold(engine_lifetime_lock());
  orec_delete(r);
}

void map_dictionary_files(bool on) noexcept { tw::file_map_enable(on); }

// The load is tried first and the reason looked for only after it fails; every path past the first
// return throws.
BasePtr load_base(const std::string &path) {
  BasePtr b(odic_base_new(path.c_str()));
  if (b) return b;
  // Why, looked into only on failure: a load opens the file once.
  std::error_code ec;
  // The overload taking an error code does not throw, so a missing path just yields false and
  // falls through to the open test. Folders are tested first because some platforms let a stream
  // open one, which would end in the wrong message.
  if (std::filesystem::is_directory(path, ec))
    throw Error(path + ": is a folder, not a dictionary file");
  std::ifstream probe(path, std::ios::binary);
  if (!probe) throw Error(path + ": cannot open the dictionary file");
  throw Error(path + ": not a loadable base dictionary (unknown header, malformed body or "
                     "out of memory)");
}

// Unlike load_base, the path is checked before the engine sees it, so a missing file is refused
// even when `writable` is set.
UserPtr load_user(const std::string &path, bool writable) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw Error(path + ": is a folder, not a user dictionary file");
  std::ifstream probe(path, std::ios::binary);
  if (!probe) throw Error(path + ": cannot open the user dictionary file");
  UserPtr u(odic_user_new(path.c_str(), writable ? 1 : 0));
  if (!u)
    throw Error(path + ": not a loadable user dictionary (unknown header, malformed body or "
                       "out of memory)");
  return u;
}

RecPtr make_recognizer(odic_base_t *base, odic_user_t *user, const std::string &what) {
  RecPtr r;
  {
    std::lock_guard<std::mutex> hold(engine_lifetime_lock());
    // `r` is still empty here, so reset runs no deleter; a deleter called inside this block would
    // lock the same mutex a second time.
    r.reset(orec_new(base, user));
  }
  if (!r)
    throw Error(what + (user != nullptr
                            ? ": the user dictionary does not fit the base dictionary, or out "
                              "of memory"
                            : ": cannot create a recognizer over this dictionary"));
  return r;
}

namespace {

constexpr int32_t kExclusionFlag = 0x800;
constexpr int32_t kExclusionSize = 8;
constexpr int32_t kMaxResults = 64;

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
  // A zero code ends the ranked list. With codes A, A, B and two wanted, the second A is skipped
  // and the result is A, B.
  for (int32_t i = 0; i < available && n < wanted && all_codes[i] != 0; ++i) {
    if (exclude != nullptr &&
        std::find(exclude, exclude + kExclusionSize, all_codes[i]) != exclude + kExclusionSize)
      continue;
    if (std::find(codes, codes + n, all_codes[i]) != codes + n) continue;
    codes[n] = all_codes[i];
    scores[n] = all_scores[i];
    ++n;
  }
  // The rest is zeroed because readers such as GlyphRecognizer::recognize stop at the first zero
  // code.
  for (; n < wanted; ++n) codes[n] = scores[n] = 0;
}

}  // namespace

int32_t recognize_rect(orec_t *rec, const odic_base_t &base, const orec_image_t &image,
                       const orec_rect_t &rect, uint16_t *codes, uint16_t *scores,
                       int32_t flags, const uint16_t *exclude, int32_t count) {
  const int32_t wanted = std::clamp(count, 0, kMaxResults);
  uint16_t all_codes[kMaxResults] = {}, all_scores[kMaxResults] = {};
  if (odic_describe(&base).sub_rectangle_recognition) {
    if (count < 1 || count > kMaxResults)  // the engine's own answer for such counts
      return orec_recognition_more(rec, &image, &rect, codes, scores, flags, exclude, count);
    // A request for 5 asks for 31 and one for 40 asks for 40, so dropping repeated designs still
    // leaves entries to fill the list from.
    const int32_t ask = std::max(wanted, kRanked);
    const int32_t st =
        orec_recognition_more(rec, &image, &rect, all_codes, all_scores, flags, exclude, ask);
    if (st != 0) return st;
    // No exclusion list is passed because the engine call above already received the flag and the
    // codes.
    keep_first_of_each_code(all_codes, all_scores, ask, nullptr, codes, scores, wanted);
    return TARNWICK_OK;
  }
  if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0)
    return OREC_MORE_ERR_BAD_RECT;
  // The sums are made in 64 bits so that a large offset plus a width cannot overflow and pass the
  // test.
  if (int64_t{rect.x} + rect.width > image.width || int64_t{rect.y} + rect.height > image.height)
    return OREC_MORE_ERR_RECT_OUTSIDE;
  const bool use_exclusion = (flags & kExclusionFlag) != 0;
  if (use_exclusion && exclude == nullptr) return OREC_MORE_ERR_NO_RESULT;
  orec_rect_t box = rect;
  if (orec_tighten(&image, &box) != 0) return OREC_MORE_ERR_NO_INK;

  // This call takes no exclusion list, so the full 64 entries are requested and excluded codes are
  // filtered out afterwards.
  const int32_t st = orec_recognition(rec, &image, &box, all_codes, all_scores, kMaxResults);
  if (st != 0) return st;
  keep_first_of_each_code(all_codes, all_scores, kMaxResults, use_exclusion ? exclude : nullptr,
                          codes, scores, wanted);
  return TARNWICK_OK;
}

Bitmap scale_bitmap(const Bitmap &src, const orec_rect_t &rect, double factor) {
  // A stroke 1 pixel wide and 600 tall shrinks by about 0.443, which rounds to width 0; the
  // minimum keeps it at 1.
  const int w = std::max(1, static_cast<int>(std::lround(rect.width * factor)));
  const int h = std::max(1, static_cast<int>(std::lround(rect.height * factor)));
  Bitmap out = Bitmap::blank(w, h);
  // The steps come from the rounded size, not from the factor, so the target spans the rectangle
  // exactly. Width 3 at factor 0.5 gives 2 pixels of 1.5 columns each; steps of 2 would run past
  // the edge.
  const double sx = static_cast<double>(rect.width) / w, sy = static_cast<double>(rect.height) / h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (factor >= 1.0) {
        if (src.get(rect.x + static_cast<int>(x * sx), rect.y + static_cast<int>(y * sy)))
          out.set(x, y);
        continue;
      }
      // Area of the source block under this target pixel covered by ink.
      const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
      double ink = 0;
      // Source pixels cut by the block's edge count by the share inside it. Shrinking 400 columns
      // to 266 gives steps of about 1.504, so target column 0 takes column 0 whole and about half
      // of column 1.
      for (int v = static_cast<int>(y0); v < static_cast<int>(std::ceil(y1)); ++v) {
        const double hy = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
        for (int u = static_cast<int>(x0); u < static_cast<int>(std::ceil(x1)); ++u)
          if (src.get(rect.x + u, rect.y + v))
            ink += hy * (std::min<double>(u + 1, x1) - std::max<double>(u, x0));
      }
      // At half size a block has area 4 and the threshold is 1.6, so two ink pixels set the target
      // and one does not.
      if (ink >= 0.4 * sx * sy) out.set(x, y);
    }
  }
  return out;
}

Bitmap scale_into_range(const Bitmap &glyph, orec_rect_t &box) {
  // Glyphs the engine refuses for their size are scaled into its range.
  const int32_t side = std::max(box.width, box.height);
  // One side of 5 or more is enough: a 3 x 40 stroke passes unscaled, while 3 x 2 does not.
  if (side <= kMaxGlyphSide && (box.width >= kMinGlyphSide || box.height >= kMinGlyphSide))
    return {};
  // A side of 532 gives factor 0.5. Enlarging rounds up to a whole factor, so each source pixel
  // becomes an equal block: 3 x 2 gets factor 2 and becomes 6 x 4.
  const double factor = side > kMaxGlyphSide ? static_cast<double>(kMaxGlyphSide) / side
                                             : std::ceil(static_cast<double>(kMinGlyphSide) / side);
  Bitmap scaled = scale_bitmap(glyph, box, factor);
  box = {0, 0, scaled.width, scaled.height};
  return scaled;
}

GlyphRecognizer::GlyphRecognizer(odic_base_t *base, odic_user_t *user, const std::string &what)
    : base_(base), info_(odic_describe(base)), rec_(make_recognizer(base, user, what)) {}

void GlyphRecognizer::restrict_to(const std::vector<uint16_t> &codes) {
  const int32_t st = codes.empty() ? orec_restrict_reset(rec_.get())
                                   : orec_restrict_set(rec_.get(), codes.data(),
                                                       static_cast<int32_t>(codes.size()));
  if (st != 0) throw Error(status_text("restriction", st), st);
  // Stored only once the engine has accepted the codes, so after a throw allows() still answers
  // from the earlier set. The copy is sorted because allows() uses a binary search.
  restriction_ = codes;
  std::sort(restriction_.begin(), restriction_.end());
}

bool GlyphRecognizer::allows(uint16_t code) const {
  return restriction_.empty() ||
         std::binary_search(restriction_.begin(), restriction_.end(), code);
}

int32_t GlyphRecognizer::recognize(const Bitmap &glyph, const orec_rect_t *rect, int32_t count,
                                   std::vector<Candidate> &out, const uint16_t *exclude,
                                   int32_t exclude_count) {
  out.clear();
  if (count < 1 || count > kMaxResults) return OREC_MORE_ERR_NO_RESULT;
  // This bound also protects the copy into the eight-entry array below.
  if (exclude_count < 0 || exclude_count > kExclusionSize) return OREC_MORE_ERR_NO_RESULT;
  orec_rect_t box = rect != nullptr ? *rect : orec_rect_t{0, 0, glyph.width, glyph.height};
  if (box.x < 0 || box.y < 0 || box.width <= 0 || box.height <= 0) return OREC_MORE_ERR_BAD_RECT;
  if (int64_t{box.x} + box.width > glyph.width || int64_t{box.y} + box.height > glyph.height)
    return OREC_MORE_ERR_RECT_OUTSIDE;
  orec_image_t image = glyph.image();
  // Shrinking comes before scaling so that margin does not count as size: a 40-pixel letter in a
  // 400-pixel bitmap is not scaled down.
  if (orec_tighten(&image, &box) != 0) return OREC_MORE_ERR_NO_INK;

  uint16_t excluded[kExclusionSize] = {};
  std::copy(exclude, exclude + (exclude != nullptr ? exclude_count : 0), excluded);
  const int32_t flags = exclude_count > 0 ? kExclusionFlag : 0;

  const Bitmap scaled = scale_into_range(glyph, box);
  // An empty result means the size was already fine. Otherwise image and box must change together,
  // as box now refers to the scaled bitmap.
  if (!scaled.empty()) image = scaled.image();
  uint16_t codes[kMaxResults] = {}, scores[kMaxResults] = {};
  const int32_t st =
      recognize_rect(rec_.get(), *base_, image, box, codes, scores, flags, excluded, count);
  if (st != 0) return st;
  for (int32_t i = 0; i < count && codes[i] != 0; ++i)
    out.push_back({codes[i], code_to_unicode(codes[i], info_.code_language),
                   scores[i]});
  return TARNWICK_OK;
}

}  // namespace reading
