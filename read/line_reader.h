// A text line to words and characters: Latin lines through the cutting
// search and the context rules, Japanese and Chinese lines through square
// cells; characters the engine is unsure of are rejected.
#pragma once

#include <cstdint>
#include <vector>

#include "read/context.h"
#include "read/engine.h"
#include "read/page.h"

namespace reading {

// Below this best score a character is shown as U+FFFD (its candidates are
// kept). Chosen on the reading evaluation's Latin lines: at 2000 of 10000
// the character error rate is within 0.05 points of rejecting nothing (the
// engine's right answers almost never score that low), at 4000 it is up to
// 0.3 points worse.
constexpr int32_t kDefaultRejectBelow = 2000;

struct LineReadOptions {
  int32_t reject_below = kDefaultRejectBelow;  // 0: nothing rejected
  int32_t candidates = 8;                      // alternatives kept per character (1..64)
};

// The line's characters in page coordinates (the crop's box added), in
// words. Throws Error on engine failures.
ReadLine read_line(const TextLine &line, GlyphRecognizer &recognizer, const LineReadOptions &options);

// A letter or digit read from a box no taller than a mark, on the baseline
// or above it, is the mark ranked nearly as well that sits there (a period
// read as an i, a comma as a j, an opening quote as an i, a hyphen as an r).
void marks_read_as_letters(std::vector<LineChar> &chars, const LineMetrics &m);

// Characters with their word spaces made into a line: words split at the
// spaces, boxes moved by (dx, dy), rejected characters marked.
ReadLine assemble_line(const std::vector<LineChar> &chars, int32_t dx, int32_t dy, int32_t reject_below);

}  // namespace reading
