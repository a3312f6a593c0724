// Binarization: grey and colour pages to 1-bit ink, 1-bit input kept as it
// is. The threshold is global (Otsu) on flat, evenly lit paper (a page
// straight from a renderer) and local (Sauvola, with a window of about the
// size of the text, on the image sharpened by an unsharp mask) where the
// background is uneven or grainy: the background level of tiles across the
// page is measured, and the page is
// thresholded locally when the darker tiles' background falls near the
// global threshold (uneven light, shadows, gradients) or when the paper's
// levels spread as in a scan or photo of dense script, where the local
// window also keeps the strokes of blurred characters apart. Light text on a dark ground is
// found from the image's border and turned. A page without contrast (blank,
// all black) gives no ink and says so.
#pragma once

#include <cstdint>
#include <string>

#include "read/bitmap.h"
#include "read/image.h"

namespace reading {

enum class Polarity { automatic, dark_on_light, light_on_dark };
enum class ThresholdMethod { automatic, global, local };

struct BinarizeOptions {
  // 1..255: a pixel darker than this is ink (lighter or equal for light on
  // dark); 0 or less: chosen from the image. Ignored for 1-bit input.
  int threshold = 0;
  Polarity polarity = Polarity::automatic;  // light_on_dark: the `invert` override
  ThresholdMethod method = ThresholdMethod::automatic;
  // Characters of many strokes (Japanese, Chinese): grain on the paper
  // sends the page to the local threshold, whose window keeps their blurred
  // strokes apart; Latin text goes local there too, a little thinner, unless
  // it is small enough to be doubled (upsample_below).
  bool dense_script = false;
  // Grey text smaller than this many pixels (the median height of its
  // pieces) is thresholded at twice its size, where its strokes and the
  // gaps between them stay apart; the bits are then twice the image's size
  // (Binarized::scale). 0 or less: never (analyze_page: 0 is its own
  // size, less is never).
  int upsample_below = 0;
};

struct Binarized {
  Bitmap bits;             // ink set
  bool inverted = false;   // light on dark, turned
  int threshold = -1;      // global threshold used; -1 for local or 1-bit input
  bool local = false;      // thresholded locally
  bool uniform = false;    // no contrast: one level throughout (blank or all dark)
  int level = -1;          // that level, 0..255 (uniform grey or colour images)
  int background_spread = 0;  // background levels across tiles (90th - 10th percentile)
  int scale = 1;           // bits per pixel of the image along each side (1 or 2)
};

// A page: any depth, automatic or overridden choices.
Binarized binarize(const Image &image, const BinarizeOptions &options = {});

// A single glyph: always one global threshold; an image without contrast is
// blank when light and all ink when dark (a glyph cropped to its ink, such
// as a hyphen, fills its box).
Binarized binarize_glyph(const Image &image, const BinarizeOptions &options = {});

// The first page of an image file ("-": standard input) as a binarized
// glyph. Throws Error naming the file.
Bitmap read_glyph(const std::string &path, const BinarizeOptions &options = {},
                  const ImageLimits &limits = {});

}  // namespace reading
