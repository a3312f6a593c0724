// Glyph images of the builder's inputs, read through the reading layer, and
// 1-bit images written as PBM or PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "glyph.h"
#include "read/image.h"

namespace builder {

// Largest image read by default, in pixels (width x height): the reading
// layer's default.
inline constexpr uint64_t kDefaultMaxImagePixels = reading::ImageLimits{}.max_pixels;

// The limit the readers apply (process-wide; the commands that read images
// let the user raise it).
uint64_t max_image_pixels();
void set_max_image_pixels(uint64_t pixels);
// That limit as the reading layer takes it.
reading::ImageLimits image_limits();

// Reads a whole input: "-" is standard input; otherwise the path must name a
// regular file (a folder, device, FIFO or socket is refused without ever
// blocking on it). On failure returns false with "path: why" in `error`.
bool read_input(const std::string &path, std::vector<uint8_t> &data, std::string &error);

// Reads the first page of an image file in any format the reading layer
// reads ("-": standard input). Grey and colour are composited onto white,
// converted to grey and thresholded at 50 %: dark pixels are ink. The
// declared size is checked against max_image_pixels() and against what the
// file's bytes can hold before anything is allocated for it. On failure
// returns false and describes the problem, naming the file, in `error`.
bool read_image(const std::string &path, Glyph &out, std::string &error);

// The same from bytes in memory; `name` stands for the file in messages.
bool decode_image(const uint8_t *data, size_t n, const std::string &name, Glyph &out, std::string &error);

// Writes a binary PBM (P4) or a 1-bit grey PNG (ink black).
bool write_pbm(const std::string &path, const Glyph &g, std::string &error);
bool write_png(const std::string &path, const Glyph &g, std::string &error);
// Chooses the format by the extension (".png", otherwise PBM).
bool write_image(const std::string &path, const Glyph &g, std::string &error);

}  // namespace builder
