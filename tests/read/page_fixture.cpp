/*
 * Draws grey test pages in memory and turns them into reading::Image values that can be rotated,
 * thresholded, encoded or written to disk. A GreyPage holds one byte per pixel, row after row
 * without padding, and the drawing calls change that buffer in place. Their order therefore
 * matters: light() scales only what is already drawn, and image() shows the page as it stands at
 * the call.
 */
#include "read/page_fixture.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "common/test_util.h"
#include "read/codeset.h"

namespace pagefix {

namespace {

bool exists(const std::string &path) { return std::ifstream(path).good(); }

// Copies the buffer before freeing it; Leptonica allocated it, so it must go back through
// lept_free.
std::vector<uint8_t> take(l_uint8 *data, size_t size) {
  std::vector<uint8_t> out(data, data + size);
  lept_free(data);
  return out;
}

}  // namespace

// An empty result means the font is not installed, which lets a test skip itself.
std::string latin_font() {
  const std::string p = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  return exists(p) ? p : "";
}

std::string japanese_font() {
  const std::string p = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
  return exists(p) ? p : "";
}

GreyPage::GreyPage(int width, int height, uint8_t paper)
    : w_(width), h_(height), px_(static_cast<size_t>(width) * height, paper) {}

// Returns the pen's x after the last glyph, so a caller can continue the line from there.
int GreyPage::text(const std::string &font, const std::string &text, int em, int x, int baseline,
                   uint8_t ink) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0) throw std::runtime_error("FreeType");
  if (FT_New_Face(lib, font.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(lib);
    throw std::runtime_error("font " + font);
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));
  long pen = x;
  size_t pos = 0;
  uint32_t cp = 0;
  while (pos < text.size() && reading::decode_utf8(text, pos, cp)) {
    // A glyph that fails to load is passed over and leaves the pen where it was.
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap &b = g->bitmap;
    for (unsigned yy = 0; yy < b.rows; ++yy)
      for (unsigned xx = 0; xx < b.width; ++xx) {
        const int px = static_cast<int>(pen) + g->bitmap_left + static_cast<int>(xx);
        const int py = baseline - g->bitmap_top + static_cast<int>(yy);
        if (px < 0 || py < 0 || px >= w_ || py >= h_) continue;
        const int c = b.buffer[static_cast<long>(yy) * b.pitch + xx];
        uint8_t &v = at(px, py);
        // Blends by the glyph's coverage c: ink 0 on paper 255 with c = 128 gives 255 * 127 / 255
        // = 127.
        v = static_cast<uint8_t>((v * (255 - c) + ink * c) / 255);
      }
    // FreeType advances are in 1/64 pixel, so 640 moves the pen 10 pixels.
    pen += g->advance.x >> 6;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return static_cast<int>(pen);
}

void GreyPage::rect(int x, int y, int w, int h, uint8_t level) {
  for (int yy = std::max(0, y); yy < std::min(h_, y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(w_, x + w); ++xx) at(xx, yy) = level;
}

void GreyPage::light(double left, double right) {
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      // Runs from left at x = 0 to right at the last column; max() avoids dividing by zero on a
      // page one pixel wide.
      const double f = left + (right - left) * x / std::max(1, w_ - 1);
      at(x, y) = static_cast<uint8_t>(std::lround(at(x, y) * f));
    }
}

reading::Image GreyPage::image() const {
  return reading::image_from_grey(px_.data(), w_, h_, static_cast<size_t>(w_));
}

reading::Image rotated(const reading::Image &image, double degrees) {
  reading::Image out;
  // Leptonica takes clockwise radians as positive, so positive degrees here turn
  // counter-clockwise.
  out.pix.reset(pixRotate(image.pix.get(), static_cast<l_float32>(-degrees * M_PI / 180),
                          L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
  return out;
}

reading::Image one_bit(const reading::Image &image) {
  reading::Image out;
  // Levels below 128 become ink, so a grey of 170 vanishes into the paper.
  out.pix.reset(pixThresholdToBinary(image.pix.get(), 128));
  return out;
}

std::vector<uint8_t> encode(const reading::Image &image, const std::string &format) {
  l_uint8 *data = nullptr;
  size_t size = 0;
  Pix *pix = image.pix.get();
  // Starts as failure, so an unknown format name reaches the throw.
  l_ok rc = 1;
  if (format == "png") rc = pixWriteMemPng(&data, &size, pix, 0);
  if (format == "jpeg") rc = pixWriteMemJpeg(&data, &size, pix, 90, 0);
  // G4 codes only 1-bit images; deeper ones need ZIP.
  if (format == "tiff")
    rc = pixWriteMemTiff(&data, &size, pix, pixGetDepth(pix) == 1 ? IFF_TIFF_G4 : IFF_TIFF_ZIP);
  if (format == "bmp") rc = pixWriteMemBmp(&data, &size, pix);
  if (format == "pnm") rc = pixWriteMemPnm(&data, &size, pix);
  if (rc != 0) throw std::runtime_error("cannot encode " + format);
  return take(data, size);
}

std::vector<uint8_t> encode_tiff_pages(const std::vector<const reading::Image *> &pages) {
  Pixa *pixa = pixaCreate(0);
  for (const reading::Image *p : pages) pixaAddPix(pixa, p->pix.get(), L_COPY);
  l_uint8 *data = nullptr;
  size_t size = 0;
  const l_ok rc = pixaWriteMemMultipageTiff(&data, &size, pixa);
  // Destroyed before the check so that the throw does not leak it.
  pixaDestroy(&pixa);
  if (rc != 0) throw std::runtime_error("cannot encode a multi-page TIFF");
  return take(data, size);
}

std::string write_file(const std::string &name, const std::vector<uint8_t> &bytes) {
  const std::string path = testutil::temp_path(name);
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

long ink_in(const reading::Bitmap &b, int x, int y, int w, int h) {
  long n = 0;
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) n += b.get(xx, yy);
  return n;
}

}  // namespace pagefix
