// The engine as the reading layer uses it: owners of its objects, loading
// with messages that name the file, and the recognition of one glyph of any
// size, each character listed once however many designs hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "dic/describe.h"
#include "read/bitmap.h"
#include "tarnwick.h"

namespace reading {

// A failure of the reading layer: one line for the user, naming the input,
// without a newline. `status` is the engine's status code where the
// failure came from one, 0 otherwise.
struct Error : std::runtime_error {
  explicit Error(const std::string &what, int32_t status = 0)
      : std::runtime_error(what), status(status) {}
  int32_t status;
};

// "what: meaning (status N)" for an engine status code.
std::string status_text(const std::string &what, int32_t status);

// The engine counts the recognizers of a dictionary without a lock, so
// creating and deleting recognizers and deleting dictionaries must not run
// side by side: the owners below and make_recognizer take this lock, and
// threads may then make and drop recognizers over a shared dictionary.
std::mutex &engine_lifetime_lock();

struct BaseDeleter {
  void operator()(odic_base_t *b) const noexcept;
};
struct UserDeleter {
  void operator()(odic_user_t *u) const noexcept;
};
struct RecDeleter {
  void operator()(orec_t *r) const noexcept;
};
using BasePtr = std::unique_ptr<odic_base_t, BaseDeleter>;
using UserPtr = std::unique_ptr<odic_user_t, UserDeleter>;
using RecPtr = std::unique_ptr<orec_t, RecDeleter>;

// Loaders that throw Error with a message naming the file.
BasePtr load_base(const std::string &path);
// Dictionaries loaded after map_dictionary_files(true) map their large arrays
// from the file instead of copying them: quicker for a process that reads a
// little, but such a file must not be rewritten in place while loaded (replace
// it by renaming a new file over it). Off by default; process-wide.
void map_dictionary_files(bool on) noexcept;
UserPtr load_user(const std::string &path, bool writable);
// A recognizer must be deleted before its dictionaries: declare it after them.
RecPtr make_recognizer(odic_base_t *base, odic_user_t *user, const std::string &what);

// Recognition inside `rect` with the rectangle first shrunk to its ink and up
// to 8 codes left out when `flags` has 0x800: orec_recognition_more, or for
// the dictionaries that it cannot serve the same steps around
// orec_recognition, with the same status codes. A character held in several
// designs is listed once, at its best, and the list is filled from further
// characters. Unused entries are zero.
int32_t recognize_rect(orec_t *rec, const odic_base_t &base, const orec_image_t &image,
                       const orec_rect_t &rect, uint16_t *codes, uint16_t *scores,
                       int32_t flags, const uint16_t *exclude, int32_t count);

// One ranked answer: the dictionary code, its Unicode code point (0 when the
// code set has none) and the score, 0..10000.
struct Candidate {
  uint16_t code = 0;
  uint32_t cp = 0;
  uint16_t score = 0;
};

// Largest side the engine recognizes, and the smallest rectangle (both sides
// below it are refused).
constexpr int32_t kMaxGlyphSide = 266;
constexpr int32_t kMinGlyphSide = 5;

// A recognizer over a base dictionary (and optionally a user dictionary) that
// takes glyphs as users have them: any size, margin allowed. It does not own
// the dictionaries, which must outlive it. One thread at a time.
class GlyphRecognizer {
 public:
  // Throws Error when the recognizer cannot be made.
  GlyphRecognizer(odic_base_t *base, odic_user_t *user, const std::string &what);

  // Ranked candidates for the ink inside `rect` of `glyph` (the whole bitmap
  // when rect is null): the rectangle is shrunk to its ink, a glyph larger
  // than 266 pixels is scaled down to fit and one smaller than 5 x 5 scaled
  // up. Up to `count` (1..64) characters, best first, into `out`. Returns the
  // engine status (0, or for example OREC_MORE_ERR_NO_INK for a blank glyph);
  // `out` is empty on failure.
  int32_t recognize(const Bitmap &glyph, const orec_rect_t *rect, int32_t count,
                    std::vector<Candidate> &out, const uint16_t *exclude = nullptr,
                    int32_t exclude_count = 0);

  // Restriction to a set of codes (empty: none); throws Error on failure.
  void restrict_to(const std::vector<uint16_t> &codes);
  // False for a code the restriction leaves out (true without one).
  bool allows(uint16_t code) const;

  orec_t *handle() const { return rec_.get(); }
  const odic_base_t &base() const { return *base_; }
  const odic_description &dictionary() const { return info_; }

 private:
  odic_base_t *base_;
  odic_description info_;
  RecPtr rec_;
  std::vector<uint16_t> restriction_;  // sorted; empty: none
};

// A glyph whose ink box `box` the engine refuses for its size (a side above
// 266, or both below 5) scaled into its range, with `box` set to the whole
// of the result; an empty bitmap, and `box` unchanged, for any other glyph.
Bitmap scale_into_range(const Bitmap &glyph, orec_rect_t &box);

// The rectangle of the bitmap scaled by `factor`: each target pixel is ink
// where the ink covers at least 40 % of its source area (a little under half,
// so that strokes about one target pixel wide survive), or, when enlarging,
// where its nearest source pixel is ink. At least 1 x 1.
Bitmap scale_bitmap(const Bitmap &src, const orec_rect_t &rect, double factor);

}  // namespace reading
