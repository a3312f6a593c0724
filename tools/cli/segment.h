// Splitting one printed line into character boxes.
#pragma once

#include <cstdint>
#include <vector>

#include "cli_common.h"

namespace cli {

// A character of the line: its ink box and whether a word gap follows it.
struct LineChar {
  orec_rect_t box;
  bool space_after = false;
};

// Geometry of the line used to settle case and position ambiguities.
struct LineMetrics {
  int32_t top = 0;         // highest ink row of the line
  int32_t baseline = 0;    // median bottom row of the characters
  int32_t median_height = 0;
};

// Connected components (8-neighbourhood) of the ink, pieces of one character
// merged (the dot of i and j, the strokes of '=', ':', '%', '"'), sorted left
// to right, with word gaps marked where the gap is wide relative to the
// median character height. Empty when the image holds no ink.
std::vector<LineChar> segment_line(const Bitmap &bitmap, LineMetrics *metrics = nullptr);

}  // namespace cli
