// Samples of drawn digits, shared by the two digit hands (pen_digits.h and
// pen_check.h) so that both label their glyphs alike.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "samples.h"

namespace builder {

// Each digit among `codepoints` ('0'-'9'; others are ignored) drawn once by
// draw(digit, codepoint) and kept when recognizable; the sources read
// "WHO:U+XXXX@HEIGHT".
template <class Draw>
std::vector<Sample> drawn_digit_samples(const std::vector<uint32_t> &codepoints, const std::string &who,
                                        double height, Draw draw) {
  std::vector<Sample> out;
  for (uint32_t cp : codepoints) {
    if (cp < '0' || cp > '9') continue;
    Glyph g = draw(static_cast<int>(cp - '0'), cp);
    if (!recognizable_size(g)) continue;
    char tag[48];
    std::snprintf(tag, sizeof tag, ":U+%04X@%d", static_cast<unsigned>(cp), static_cast<int>(std::lround(height)));
    out.push_back(Sample{cp, std::move(g), who + tag});
  }
  return out;
}

// The samples of writers 0 .. writers - 1 in turn, one_writer(k) giving writer k's.
template <class OneWriter>
std::vector<Sample> writers_samples(int writers, OneWriter one_writer) {
  std::vector<Sample> out;
  for (int k = 0; k < writers; ++k)
    for (Sample &s : one_writer(k)) out.push_back(std::move(s));
  return out;
}

}  // namespace builder
