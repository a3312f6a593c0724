// What a character's neighbours and its place in the line tell that its
// tight crop does not: case and look-alikes by height and position against
// the baseline and x-height, digits beside digits, letters beside letters,
// and the dictionary's bigram tables.
#pragma once

#include <cstdint>
#include <vector>

#include "read/cutting.h"
#include "read/engine.h"

namespace reading {

// A character of a line being read: where it is, the candidates (best
// first; context may change their order or add a look-alike that the crop
// could not tell apart) and whether a word space follows it.
struct LineChar {
  orec_rect_t box{};
  std::vector<Candidate> candidates;
  bool space_after = false;
  uint32_t best() const { return candidates.empty() ? 0 : candidates.front().cp; }
};


// Word spaces: the gaps between the characters fall in two clusters
// (within words, between words); the split is chosen on the line's own
// gaps and kept between fixed shares of the x-height, so that a line of
// one word gets no space and a line of tightly set words still gets them.
// `bits` is the line the boxes lie in (the arms of f and r are measured).
void mark_word_spaces(std::vector<LineChar> &chars, const Bitmap &bits, const LineMetrics &m);

// Case and look-alikes that the crop cannot tell (c/C, o/O/0, s/S, x/X,
// p/P, comma/apostrophe, hyphen/underscore) settled by the place in the
// line, then digits beside digits (0 not O, 1 not l) and letters beside
// letters (o not 0, l not 1). `language` is the dictionary's code
// language; only Latin characters are touched.
void settle_by_context(std::vector<LineChar> &chars, const LineMetrics &m, int32_t language);

// What the shape still shows of pairs that the engine scores alike: an h
// or n with a dot over its right stem is an arm joined to an i (fi, ri); a
// straight stem along the right side, into its corner, makes an o an a; a
// stem with a dot above it is an i; a dot that does
// not reach below the baseline is a period, not a comma. `bits` is the line
// the boxes lie in.
void settle_by_shape(std::vector<LineChar> &chars, const Bitmap &bits, const LineMetrics &m, int32_t language);

// Bigram re-ranking with the first pass's best neighbours (no neighbour
// across a word space); nothing happens for a dictionary without bigram
// tables. Throws Error on an engine failure.
void rerank_by_bigrams(std::vector<LineChar> &chars, orec_t *rec);

// Makes `cp` the first candidate: moved up when listed, otherwise added
// (code from `language`, 0 when it has none) with the first candidate's
// score.
void prefer(LineChar &c, uint32_t cp, int32_t language);

// Whether a character is one that code, options and paths hold and prose
// does not (_ / \ = < > @ $ % { } [ ] ~ + & * ^ # |).
bool code_mark(uint32_t cp);

}  // namespace reading
