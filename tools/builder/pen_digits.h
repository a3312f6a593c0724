// Handwritten-looking digits drawn with a round pen along stroke
// trajectories: the common writing variants of each digit (crossed and
// uncrossed 7, 1 with a short or long flag and with or without a base, looped
// and plain 2, open and closed 4, 9 with a straight or a curved tail, and
// more), a writer's own slant, aspect, size and pen (a thin ballpoint, or a
// broad round or flat nib up to a quarter of the height), loops that fill
// with ink, pen lifts, scanned pages, and a hand that never draws a stroke
// twice the same way. Every number comes from std::mt19937_64 through the degrade.h
// helpers, so a seed gives the same glyphs on every platform.
#pragma once

#include <cstdint>
#include <vector>

#include "glyph.h"
#include "samples.h"

namespace builder {

// How one writer writes: fixed for all the digits of that writer.
struct PenWriter {
  double slant = 0;       // shear, x += slant * (height - y); right-leaning when > 0
  double aspect = 0.65;   // width of a digit's box over its height
  double pen = 0.18;      // pen width over the height
  double nib = 1.0;       // nib length over its thickness: above 1 a flat nib, blocky strokes
  double nib_angle = 0;   // angle of a flat nib, radians
  double lift = 0;        // chance per stroke of a pen lift, a gap in the stroke
  double reach = 0;       // stroke ends run on or stop short by up to this share of the height
  bool scanned = false;   // the page is scanned: blur, threshold jitter, specks
  double box_line = 0.1;  // chance per digit that the line of a form's box runs along one side
  double height = 40;     // digit height in pixels
  double wobble = 0.03;   // control point jitter of each writing, as a share of the height
  double quirk = 0.04;    // the writer's own fixed displacement of the control points, as a share
  uint64_t quirks = 0;    // seed of those displacements
  double waist = 1.0;     // y -> y^waist in the unit box: above 1 the middle of 3, 8, 9 moves up
  double fill = 0.3;      // loops whose inside is below fill * height^2 pixels fill with ink
  int variant[10] = {};   // the writer's own form of each digit
};

// A writer drawn from the seed; `writer` numbers the writers of one seed.
PenWriter draw_pen_writer(uint64_t seed, uint64_t writer);

// Number of forms known for a digit (0-9).
int pen_digit_variants(int digit);

// The digit (0-9) in the writer's hand, cropped to its ink; `seed` varies
// the stroke from one writing to the next.
Glyph draw_pen_digit(int digit, const PenWriter &w, uint64_t seed);

// `writers` writers of the seed, each writing every digit among `codepoints`
// once; the source reads "pen writer N:U+XXXX@HEIGHT". Code points other than
// '0'-'9' are ignored.
std::vector<Sample> pen_digit_samples(const std::vector<uint32_t> &codepoints, int writers, uint64_t seed);
// The samples of writer `writer` (0-based) alone.
std::vector<Sample> pen_digit_writer_samples(const std::vector<uint32_t> &codepoints, int writer, uint64_t seed);

}  // namespace builder
