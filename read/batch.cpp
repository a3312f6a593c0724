/*
 * Spreads work on many glyphs over threads, each with its own recognizer from a pool that grows on
 * demand and never shrinks. The batch calls pass a lambda to for_each, which sizes the pool,
 * starts the threads and lets them draw ranges of indices from a shared counter. Each lambda
 * writes only to the slots of its own index, so results need no lock. A restriction is stored in
 * the recognizers and repeated on new ones, while the exclusion goes along with each recognition.
 */
#include "read/batch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace reading {

namespace {

// Glyphs a thread takes at a time: large enough that the shared counter is
// not contended, small enough that threads finish together.
constexpr size_t kChunk = 16;
constexpr size_t kMaxExcluded = 8;
constexpr int32_t kMaxCandidates = 64;
// Threads (and recognizers) a batch may ask for, whatever the count given.
constexpr size_t kMaxThreads = 256;

}  // namespace

BatchRecognizer::BatchRecognizer(odic_base_t *base, odic_user_t *user, bool user_editable,
                                 const std::string &what)
    : base_(base), user_(user), user_editable_(user != nullptr && user_editable), what_(what) {
  // Keeps pool_ from ever being empty, which single() and for_each rely on when they take its
  // front.
  grow(1);
}

void BatchRecognizer::grow(size_t size) {
  while (pool_.size() < size) {
    auto rec = std::make_unique<GlyphRecognizer>(base_, user_, what_);
    // Set before the recognizer joins the pool, so one that throws here is dropped and the pool
    // stays uniform.
    if (!restriction_.empty()) rec->restrict_to(restriction_);
    pool_.push_back(std::move(rec));
  }
}

void BatchRecognizer::restrict_to(const std::vector<uint16_t> &codes) {
  // The first recognizer checks the codes; the others cannot refuse what it
  // took. On failure the ones already changed are set back.
  size_t done = 0;
  // If the second of three recognizers throws, done is 1 and only the first is set back.
  // restriction_ still holds the old codes then, as it is assigned last.
  try {
    for (; done < pool_.size(); ++done) pool_[done]->restrict_to(codes);
  } catch (const Error &) {
    for (size_t i = 0; i < done; ++i) pool_[i]->restrict_to(restriction_);
    throw;
  }
  restriction_ = codes;
}

void BatchRecognizer::exclude(const std::vector<uint16_t> &codes) {
  if (codes.size() > kMaxExcluded)
    throw Error("exclusion: at most 8 characters can be left out, not " +
                std::to_string(codes.size()));
  exclusion_ = codes;
}

int BatchRecognizer::threads_for(size_t n, int threads) const {
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. A request
  // for 8 threads over 5 glyphs gives 5.
  size_t t = threads > 0 ? static_cast<size_t>(threads)
                         : std::max<size_t>(1, std::thread::hardware_concurrency());
  if (user_editable_) t = 1;
  return static_cast<int>(std::max<size_t>(1, std::min({t, n, kMaxThreads})));
}

void BatchRecognizer::for_each(size_t n, int threads,
                               const std::function<void(GlyphRecognizer &, size_t)> &work,
                               size_t chunk) {
  if (n == 0) return;
  const size_t take = chunk > 0 ? chunk : kChunk;
  const int t = threads_for(n, threads);
  grow(static_cast<size_t>(t));
  if (t == 1) {
    for (size_t i = 0; i < n; ++i) work(*pool_.front(), i);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_lock;
  auto run = [&](GlyphRecognizer &rec) {
    try {
      for (;;) {
        if (failed.load(std::memory_order_relaxed)) return;
        // With n = 40 and take = 16 the ranges are 0-15, 16-31 and 32-39; the next draw gets 48
        // and stops. Relaxed order is enough because the counter only has to hand out distinct
        // ranges; the joins make the results visible to the caller.
        const size_t begin = next.fetch_add(take, std::memory_order_relaxed);
        if (begin >= n) return;
        const size_t end = std::min(n, begin + take);
        for (size_t i = begin; i < end; ++i) work(rec, i);
      }
    } catch (...) {
      std::lock_guard<std::mutex> hold(error_lock);
      if (!first_error) first_error = std::current_exception();
      // Other threads see this before their next range, so a range already begun is still worked
      // through.
      failed = true;
    }
  };
  std::vector<std::thread> workers;
  // Keeps emplace_back from reallocating once threads run: a failed allocation there would destroy
  // joinable threads and end the program.
  workers.reserve(static_cast<size_t>(t - 1));
  try {
    for (int k = 1; k < t; ++k) workers.emplace_back(run, std::ref(*pool_[static_cast<size_t>(k)]));
  } catch (const std::system_error &) {
    // No more threads to be had: the ones running and this one do the work.
  }
  // run catches whatever work throws, so the joins below are reached; they must be, since the
  // threads use this call's locals by reference.
  run(*pool_.front());
  for (std::thread &w : workers) w.join();
  if (first_error) std::rethrow_exception(first_error);
}

int32_t BatchRecognizer::recognize_one(GlyphRecognizer &rec, const Bitmap &glyph,
                                       const orec_rect_t *rect, int32_t count,
                                       std::vector<Candidate> &out) const {
  return rec.recognize(glyph, rect, count, out, exclusion_.empty() ? nullptr : exclusion_.data(),
                       static_cast<int32_t>(exclusion_.size()));
}

void BatchRecognizer::recognize(size_t n, int threads, int32_t count,
                                const std::function<Bitmap(size_t)> &glyph,
                                std::vector<BatchResult> &results) {
  // Sized before any thread starts, so the elements stay in place while threads fill them.
  results.assign(n, BatchResult{});
  for_each(n, threads, [&](GlyphRecognizer &rec, size_t i) {
    results[i].status = recognize_one(rec, glyph(i), nullptr, count, results[i].candidates);
  });
}

void BatchRecognizer::recognize_into(size_t n, int threads, int32_t count,
                                     const std::function<Bitmap(size_t)> &glyph, uint16_t *codes,
                                     uint32_t *codepoints, uint16_t *scores, int32_t *statuses) {
  if (count < 1 || count > kMaxCandidates)
    throw Error("batch: between 1 and 64 candidates per glyph, not " + std::to_string(count));
  for_each(n, threads, [&](GlyphRecognizer &rec, size_t i) {
    thread_local std::vector<Candidate> found;
    statuses[i] = recognize_one(rec, glyph(i), nullptr, count, found);
    // With count = 3, glyph 2 owns entries 6 to 8; if one candidate is found, 7 and 8 become zero.
    const size_t row = i * static_cast<size_t>(count);
    for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
      const bool have = k < found.size();
      codes[row + k] = have ? found[k].code : 0;
      codepoints[row + k] = have ? found[k].cp : 0;
      scores[row + k] = have ? found[k].score : 0;
    }
  });
}

}  // namespace reading
