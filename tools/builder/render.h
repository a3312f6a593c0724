// Rendering single characters of a font file with FreeType.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glyph.h"

namespace builder {

// Coverage image: one byte per pixel, 0 = paper, 255 = full ink.
struct GreyImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[static_cast<size_t>(y) * width + x];
  }
};

// A linear transform applied to the outline before rasterization: scale x/y,
// then shear (x += shear * y), then rotation (radians, counter-clockwise).
// `stroke` pixels are added to the width of every stroke (negative: lighter),
// on the outline after the transform.
struct Transform {
  double rotation = 0, shear = 0, scale_x = 1, scale_y = 1, stroke = 0;
  bool identity() const { return rotation == 0 && shear == 0 && scale_x == 1 && scale_y == 1 && stroke == 0; }
};

// The mean stroke width of a glyph in pixels, from its ink and the ink
// pixels on its edge (twice the ink per edge pixel, a stroke having two
// edges); 0 for a glyph without ink. Good from about two pixels.
double stroke_width(const Glyph &g);

// Thresholds a coverage image at `level` (ink where coverage >= level).
Glyph threshold(const GreyImage &g, int level = 128);

class FontRenderer {
 public:
  explicit FontRenderer(const std::string &font_path, int face_index = 0);
  ~FontRenderer();
  FontRenderer(const FontRenderer &) = delete;
  FontRenderer &operator=(const FontRenderer &) = delete;

  bool ok() const;
  // "Family Style", e.g. "DejaVu Sans Bold"; empty when not ok.
  std::string family() const;
  // The family alone, e.g. "DejaVu Sans".
  std::string family_name() const;
  // Number of faces in the file (for .ttc collections).
  int face_count() const;
  bool has_char(uint32_t codepoint) const;
  // The horizontal lean of an italic or oblique face, x per unit of height
  // (positive leaning right), from its italic angle; 0 for an upright face
  // or one that gives no angle.
  double italic_slant() const;
  // Renders the character at an em of em_pixels, cropped to its ink box: ink
  // where the anti-aliased coverage reaches 50 % and where the monochrome
  // rasterizer's dropout control keeps a stroke thinner than a pixel. False for a missing character, a glyph
  // without ink (a space) or a FreeType failure.
  bool render(uint32_t codepoint, int em_pixels, Glyph &out) const;
  bool render(uint32_t codepoint, int em_pixels, const Transform &t, Glyph &out) const;
  // The same, with the top-left pixel of the ink relative to the pen origin
  // on the baseline (y downwards), so that glyphs can be laid over each other.
  bool render(uint32_t codepoint, int em_pixels, const Transform &t, Glyph &out, int &ink_x, int &ink_y) const;
  // The anti-aliased coverage, cropped to the non-zero pixels.
  bool render_grey(uint32_t codepoint, int em_pixels, const Transform &t, GreyImage &out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace builder
