// Seeded degradations of glyph images: geometric jitter, elastic distortion,
// blur with a jittered threshold, stroke thickening and thinning, noise.
// The random numbers come from std::mt19937_64 (whose sequence is fixed by
// the language standard) through the helpers below, so a seed gives the
// same image on every platform.
#pragma once

#include <cstdint>
#include <random>

#include "glyph.h"

namespace builder {

// A uniform value in [0, 1) from 53 bits of the generator.
double rand_uniform(std::mt19937_64 &rng);
// A uniform value in [lo, hi).
double rand_range(std::mt19937_64 &rng, double lo, double hi);
// An approximately standard normal value (sum of 12 uniforms minus 6): plain
// arithmetic, so identical everywhere.
double rand_normal(std::mt19937_64 &rng);
// A uniform integer in [0, n), n > 0.
uint64_t rand_below(std::mt19937_64 &rng, uint64_t n);

struct DegradeOptions {
  double scale_jitter = 0.10;     // size factor drawn from [1 - j, 1 + j]
  double aspect_jitter = 0.10;    // width/height factor drawn from [1 - j, 1 + j]
  double rotation_deg = 3.0;      // rotation drawn from [-r, r] degrees
  double shear = 0.08;            // horizontal shear drawn from [-s, s]
  double blur_min = 0.0;          // blur sigma drawn from [blur_min, blur_sigma] pixels
  double blur_sigma = 0.8;
  double threshold_jitter = 0.12; // threshold drawn from threshold +- j of full ink
  double threshold = 0.5;
  double thicken_prob = 0.15;     // chance of one dilation step
  double thin_prob = 0.15;        // chance of one erosion step (skipped if it would erase the glyph)
  double noise = 0.004;           // chance per pixel near the glyph of flipping it
  bool keep_thin_strokes = true;  // threshold unblurred where the blur would erase or break thin strokes
  // Threshold unblurred where the blur closes fewer loops than the glyph has:
  // an e whose bar vanished is a c, and a class that learns it takes c for e.
  bool keep_loops = false;
  double elastic = 0.0;           // elastic displacement, as a share of the glyph's larger side
  int max_side = 266;             // the result is scaled down to fit this side
  // Share of the copies degraded as scanned() instead: what a scanner does to
  // print (eroded, broken, merged and specked strokes) is missing from the
  // other copies, whose thin strokes are rescued. The choice has a generator
  // of its own, so a share of 0 leaves every other copy as it was.
  double scan_share = 0.0;
  // Share of the copies given a synthetic style instead, decided after the
  // scan share with a generator of its own: styled() (strong slant, width,
  // stroke contrast), for designs the training faces lack.
  double style_share = 0.0;
  // Chance of raising the stroke contrast: the ink grows along one axis
  // only (x or y, even odds), thickening the strokes across it, by about a
  // pixel per 40 pixels of height.
  double contrast_prob = 0.0;

  // These options with a scanner's plain blur (sigma 0.6-1.2 px), threshold
  // jitter of +-0.08 and 0.5 % specks, without the thin-stroke rescue.
  DegradeOptions scanned() const {
    DegradeOptions o = *this;
    o.blur_min = 0.6;
    o.blur_sigma = 1.2;
    o.threshold_jitter = 0.08;
    o.noise = 0.005;
    o.keep_thin_strokes = false;
    o.scan_share = 0.0;
    return o;
  }

  // scanned() for print of 16-28 px on its light side: a scanner's blur of
  // 0.3-0.9 px and a threshold of 0.5-0.66, never thickened, so that thin
  // strokes vanish or break as in a 1-bit scan. The dark side (merged
  // strokes, blobs) is left out: it makes the classes accept two touching
  // characters as one.
  DegradeOptions small_scanned() const {
    DegradeOptions o = scanned();
    o.blur_min = 0.3;
    o.blur_sigma = 0.9;
    o.threshold = 0.58;
    o.thicken_prob = 0.0;
    return o;
  }

  // These options with a slant of up to +-0.3, width +-25 % and a stroke
  // contrast change in half of the copies.
  DegradeOptions styled() const {
    DegradeOptions o = *this;
    o.shear = 0.3;
    o.aspect_jitter = 0.25;
    o.contrast_prob = 0.5;
    o.style_share = 0.0;
    return o;
  }

  // Mild print-like degradations, scan-like ones, and stronger
  // handwriting-like ones.
  static DegradeOptions print() { return DegradeOptions{}; }
  static DegradeOptions scan() { return print().scanned(); }
  static DegradeOptions handwriting() {
    DegradeOptions o;
    o.scale_jitter = 0.15;
    o.aspect_jitter = 0.2;
    o.rotation_deg = 6;
    o.shear = 0.2;
    o.elastic = 0.06;
    return o;
  }
};

// The degraded glyph, cropped to its ink. The same input, seed and options
// give the same result. An input without ink is returned unchanged.
Glyph degrade(const Glyph &in, uint64_t seed, const DegradeOptions &o);

// Whether degrade(in, seed, o) makes a scan-like copy: options of scanned()
// or the scan share's pick for this seed.
bool scan_like(uint64_t seed, const DegradeOptions &o);

// Number of loops: the 4-connected pieces of background that do not reach
// the border (ink pieces are 8-connected).
int count_loops(const Glyph &g);

// Morphological 3x3 dilation and erosion.
Glyph dilate(const Glyph &g);
// Dilation by `steps` pixels along x only (thicker vertical strokes) or
// along y only (thicker horizontal strokes); the glyph grows by `steps`.
Glyph dilate_along(const Glyph &g, bool along_x, int steps);
Glyph erode(const Glyph &g);

}  // namespace builder
