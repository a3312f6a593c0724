// Test pages drawn by the suite: text set with FreeType by advance widths
// onto a grey canvas, rectangles, and the encodings the image reader takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "read/image.h"

namespace pagefix {

// The Latin and Japanese faces the fixtures use (from the Debian font
// packages); empty when the font is not installed.
std::string latin_font();
std::string japanese_font();

class GreyPage {
 public:
  GreyPage(int width, int height, uint8_t paper = 255);
  int width() const { return w_; }
  int height() const { return h_; }
  // Sets `text` (UTF-8) with its baseline at y, starting at x, at an em of
  // `em` pixels, in the level `ink` (coverage blended onto the canvas).
  // Returns the pen position after the text.
  int text(const std::string &font, const std::string &text, int em, int x, int baseline,
           uint8_t ink = 0);
  void rect(int x, int y, int w, int h, uint8_t level);
  // Multiplies the canvas by a light falling from `left` to `right` (1 = full).
  void light(double left, double right);
  uint8_t &at(int x, int y) { return px_[static_cast<size_t>(y) * w_ + x]; }
  reading::Image image() const;

 private:
  int w_, h_;
  std::vector<uint8_t> px_;
};

// The image turned counter-clockwise by `degrees` (white brought in), same size.
reading::Image rotated(const reading::Image &image, double degrees);
// The image as 1-bit (ink below 128).
reading::Image one_bit(const reading::Image &image);

// Encodings of an image: "png", "jpeg", "tiff" (G4 for 1-bit), "bmp", "pnm".
std::vector<uint8_t> encode(const reading::Image &image, const std::string &format);
// Several pages as one multi-page TIFF.
std::vector<uint8_t> encode_tiff_pages(const std::vector<const reading::Image *> &pages);

// Writes bytes to a fresh file in the test's temporary folder.
std::string write_file(const std::string &name, const std::vector<uint8_t> &bytes);

// Ink of a 1-bit bitmap within a rectangle.
long ink_in(const reading::Bitmap &b, int x, int y, int w, int h);

}  // namespace pagefix
