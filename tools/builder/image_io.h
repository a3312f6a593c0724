// Reading and writing 1-bit images: PBM (P1 and P4) and PNG.
#pragma once

#include <string>

#include "glyph.h"

namespace builder {

// Largest width or height accepted when reading.
inline constexpr int kMaxImageSide = 32768;

// Reads a PBM (P1 or P4) or PNG file, chosen by its first bytes. PNG grey,
// colour and alpha are composited onto white, converted to grey and
// thresholded at 50 %: dark pixels are ink. On failure returns false and
// describes the problem, naming the file, in `error`.
bool read_image(const std::string &path, Glyph &out, std::string &error);
bool read_pbm(const std::string &path, Glyph &out, std::string &error);
bool read_png(const std::string &path, Glyph &out, std::string &error);

// Writes a binary PBM (P4) or a 1-bit grey PNG (ink black).
bool write_pbm(const std::string &path, const Glyph &g, std::string &error);
bool write_png(const std::string &path, const Glyph &g, std::string &error);
// Chooses the format by the extension (".png", otherwise PBM).
bool write_image(const std::string &path, const Glyph &g, std::string &error);

}  // namespace builder
