// Recognition of many glyphs in one call: a pool of recognizers over one
// shared base dictionary (and user dictionary), one recognizer per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "read/engine.h"

namespace reading {

// One glyph's answer: the engine status and, when it is 0, the candidates.
struct BatchResult {
  int32_t status = 0;
  std::vector<Candidate> candidates;
};

class BatchRecognizer {
 public:
  // The dictionaries are not owned and must outlive the pool. An editable
  // user dictionary attaches to one recognizer only, so `user_editable`
  // keeps the pool at one recognizer. Throws Error when the first
  // recognizer cannot be made.
  BatchRecognizer(odic_base_t *base, odic_user_t *user, bool user_editable,
                  const std::string &what);

  // Restriction and exclusion for every recognizer of the pool, present and
  // future. restrict_to throws Error (no code names a class, ...) and then
  // leaves the previous restriction in place; exclude takes up to 8 codes.
  void restrict_to(const std::vector<uint16_t> &codes);
  const std::vector<uint16_t> &restriction() const { return restriction_; }
  void exclude(const std::vector<uint16_t> &codes);

  // The first recognizer, for single glyphs. Not to be used while a batch
  // runs.
  GlyphRecognizer &single() { return *pool_.front(); }

  // Calls work(recognizer, i) for every i below n on up to `threads` threads
  // (0: one per core; never more than n, 256 or than the pool can hold), each
  // thread with a recognizer of its own, taking `chunk` indices at a time
  // (0: a default for many small items). The first exception thrown by work
  // is rethrown once every thread has stopped. Threads are created and
  // joined in the call; recognizers are created before any thread starts.
  void for_each(size_t n, int threads,
                const std::function<void(GlyphRecognizer &, size_t)> &work, size_t chunk = 0);

  // Recognizes glyph(i) for every i below n, up to `count` (1..64)
  // candidates each, into results (resized to n). `glyph` must be callable
  // from several threads at once.
  void recognize(size_t n, int threads, int32_t count,
                 const std::function<Bitmap(size_t)> &glyph, std::vector<BatchResult> &results);

  // The same into flat arrays of n * count entries (row i holds glyph i's
  // candidates, zero-filled past the last) and n statuses.
  void recognize_into(size_t n, int threads, int32_t count,
                      const std::function<Bitmap(size_t)> &glyph, uint16_t *codes,
                      uint32_t *codepoints, uint16_t *scores, int32_t *statuses);

  // Recognition of one glyph with the pool's exclusion.
  int32_t recognize_one(GlyphRecognizer &rec, const Bitmap &glyph, const orec_rect_t *rect,
                        int32_t count, std::vector<Candidate> &out) const;

  // Threads used for a request of `threads` over n glyphs.
  int threads_for(size_t n, int threads) const;

 private:
  void grow(size_t size);

  odic_base_t *base_;
  odic_user_t *user_;
  bool user_editable_;
  std::string what_;
  std::vector<uint16_t> restriction_;
  std::vector<uint16_t> exclusion_;
  std::vector<std::unique_ptr<GlyphRecognizer>> pool_;
};

}  // namespace reading
