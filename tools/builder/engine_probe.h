// A candidate dictionary loaded into the engine, for scoring it on
// calibration glyphs exactly as a user's recognition would: the dictionary
// writer's bytes are loaded from memory as the engine reads a file, and each
// worker thread recognizes through a recognizer of its own over the one
// shared dictionary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dicwriter.h"
#include "glyph.h"
#include "rec/candidates.h"
#include "tarnwick.h"

namespace builder {

class EngineProbe {
 public:
  EngineProbe() = default;
  ~EngineProbe();
  EngineProbe(const EngineProbe &) = delete;
  EngineProbe &operator=(const EngineProbe &) = delete;

  // Loads `dic` with `workers` recognizers (at least one). False with a
  // message when the engine refuses the dictionary or memory runs out.
  bool open(const dicwriter::Gen6Base &dic, int workers, std::string &error);

  int workers() const { return static_cast<int>(recs_.size()); }
  orec_t *recognizer(int worker) const { return recs_[static_cast<size_t>(worker)]; }

  // Recognizes the whole glyph with worker `worker`'s recognizer: the first
  // `count` codes (0 past the results). The recognizer's candidate list then
  // holds the survivors, ranked results first. An OREC_ERR_* status or 0.
  int32_t recognize(int worker, const Glyph &g, uint16_t *codes, int32_t count) const;
  // The preselection alone (coarse distances in preselection order).
  int32_t preselect(int worker, const Glyph &g) const;
  // The recognizer's candidate list.
  std::vector<orec_survivor> survivors(int worker) const;

 private:
  void close();
  odic_base_t *base_ = nullptr;
  std::vector<orec_t *> recs_;
};

}  // namespace builder
