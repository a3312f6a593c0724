// Image input: PBM/PGM/PPM, PNG of any depth, JPEG, TIFF (every page, G4
// included) and BMP, from a file, standard input ("-") or memory. The
// declared size is checked against a pixel limit (and, where the format
// allows, against the bytes present) before anything is decoded; only
// regular files and standard input are read, so a FIFO or device never
// blocks. Every error is a reading::Error naming the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "read/bitmap.h"
#include "read/pix.h"

namespace reading {

// Largest page accepted, in pixels (width x height); the command line can
// raise it. The bytes read from a file or standard input are bounded by it
// too (8 bytes a pixel: 16-bit RGBA uncompressed, plus 1 MiB of headers).
struct ImageLimits {
  int64_t max_pixels = int64_t{1} << 28;
  int64_t max_bytes() const { return max_pixels * 8 + (int64_t{1} << 20); }
};

// One decoded page: 1-bit (set = ink), 8-bit grey (0 = black) or 32-bit RGB.
// Colour maps are removed, alpha is composited onto white, other depths
// become 8-bit grey.
struct Image {
  PixPtr pix;
  int32_t page = 1;  // counted from 1
  int width() const;
  int height() const;
  int depth() const;  // 1, 8 or 32
};

// The bytes of one image file, decoded a page at a time.
class ImageFile {
 public:
  // Reads `path` ("-": standard input) into memory. Throws Error when it is
  // not a regular file (or standard input is a terminal), cannot be read, is
  // empty, larger than the limit allows, or not in a supported format.
  static ImageFile open(const std::string &path, const ImageLimits &limits = {});
  // The same for bytes already in memory; `name` is used in messages.
  static ImageFile from_memory(std::vector<uint8_t> bytes, const std::string &name,
                               const ImageLimits &limits = {});

  const std::string &name() const { return name_; }
  // "PNG", "JPEG", "TIFF", "PNM", "BMP".
  const char *format_name() const;
  int32_t page_count() const { return pages_; }
  // Page n (from 1). Throws Error naming the file (and the page of a
  // multi-page file) when the page is larger than the limit, truncated or
  // corrupt.
  Image page(int32_t n) const;

 private:
  ImageFile(std::vector<uint8_t> bytes, std::string name, const ImageLimits &limits);
  std::vector<uint8_t> bytes_;
  std::string name_;
  ImageLimits limits_;
  int format_ = 0;
  int32_t pages_ = 1;
};

// Every page of a file (or "-"), in order.
std::vector<Image> read_image(const std::string &path, const ImageLimits &limits = {});

// Images from pixels the caller holds (rows `stride` bytes apart): 8-bit
// grey (0 = black), 24-bit RGB, or a Bitmap. Throw Error on a bad size.
Image image_from_grey(const uint8_t *pixels, int width, int height, size_t stride);
Image image_from_rgb(const uint8_t *pixels, int width, int height, size_t stride);
Image image_from_bitmap(const Bitmap &bits);

// Writes an image as PNG; throws Error naming the path.
void write_png(const Image &image, const std::string &path);

}  // namespace reading
