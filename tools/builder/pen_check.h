// A second hand for checking handwritten digits, written apart from the
// training synthesizer (pen_digits.h) so that a figure on it is not a figure
// on the model that trained: its own letter forms (lines, elliptic arcs and
// quadratic curves), its own seeds, and its own rendering. Writers hold a
// ballpoint (thin strokes whose width follows the pressure, ink that skips),
// a felt pen (blocky strokes up to a quarter of the height from a chisel nib)
// or a pencil (grey, grainy strokes); they overshoot, retrace, lift the pen,
// leave strokes apart that should meet, write cramped or wide and slanted.
// The page is scanned at 200 to 300 dpi: blur, paper noise, a threshold,
// specks, and now and then the line of a form's box touching the digit.
#pragma once

#include <cstdint>
#include <vector>

#include "glyph.h"
#include "samples.h"

namespace builder {

enum class CheckPen { ballpoint, felt, pencil };
const char *pen_name(CheckPen pen);

// How one writer of the check writes; fixed for all their digits.
struct CheckWriter {
  CheckPen pen = CheckPen::ballpoint;
  double width = 0.06;       // pen width over the digit height
  double nib_ratio = 1.0;    // felt pen: nib length over its thickness
  double nib_angle = 0.0;    // felt pen: angle of the nib, radians
  double pressure = 0.3;     // how much the width swells and thins along a stroke
  double grey = 1.0;         // ink darkness (pencils are lighter)
  double slant = 0.1;        // x += slant * (rise above the middle)
  double aspect = 0.65;      // width over height
  double height_mm = 6.0;    // digit height on paper
  int dpi = 300;             // scan resolution
  double wobble = 0.02;      // slow wandering of the hand, share of the height
  double overshoot = 0.0;    // chance per stroke end of running past it
  double short_end = 0.0;    // chance per stroke end of stopping short
  double lift = 0.0;         // chance per stroke of a pen lift (a gap)
  double retrace = 0.0;      // chance per stroke of starting with a back-and-forth
  int bleed = 0;             // steps of ink spread that close small loops
  double specks = 0.4;       // chance of a few specks of dirt in a scan
  double box_line = 0.12;    // chance of a form's box line touching the digit
  int form[10] = {};         // the writer's form of each digit
};

// Number of forms of a digit (0-9) in the check.
int check_digit_forms(int digit);

// A writer of the check drawn from the seed.
CheckWriter draw_check_writer(uint64_t seed, uint64_t writer);

// The digit (0-9) as written by the writer and scanned, cropped to its ink;
// `seed` varies the writing and the scan.
Glyph draw_check_digit(int digit, const CheckWriter &w, uint64_t seed);

// `writers` writers of the seed, each writing every digit among `codepoints`
// once; the source reads "pen check writer N PEN:U+XXXX@HEIGHT" (PEN as
// pen_name, HEIGHT in scan pixels), so that label lists split by pen. Code points other than '0'-'9' are ignored.
std::vector<Sample> pen_check_samples(const std::vector<uint32_t> &codepoints, int writers, uint64_t seed);
// The samples of writer `writer` (0-based) alone.
std::vector<Sample> pen_check_writer_samples(const std::vector<uint32_t> &codepoints, int writer, uint64_t seed);

}  // namespace builder
