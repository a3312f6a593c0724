// A line of text laid out by advance widths and thresholded at half coverage.
#include "line_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>

namespace cli {
namespace {

// Draws one line of text into a black-and-white bitmap with FreeType. The characters are decoded
// once and walked twice: the first walk adds up the advances to size the bitmap, the second
// renders each glyph and copies its dark pixels at the pen position. The two small owners release
// the FreeType handles on every way out, including the throws.
struct Library {
  FT_Library lib = nullptr;
  ~Library() {
    if (lib) FT_Done_FreeType(lib);
  }
};
struct Face {
  FT_Face face = nullptr;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

}  // namespace

Bitmap render_text_line(const std::string &font_path, const std::string &text, int em_pixels) {
  if (em_pixels < 4 || em_pixels > 1000) throw Error("render: the em size must lie in 4..1000");
  Library lib;
  if (FT_Init_FreeType(&lib.lib) != 0) throw Error("render: cannot start FreeType");
  // Declared after the library so that it is destroyed first: FT_Done_FreeType releases the
  // library's remaining faces, and a face must not be released again after that.
  Face face;
  if (FT_New_Face(lib.lib, font_path.c_str(), 0, &face.face) != 0)
    throw Error(font_path + ": not a usable font file");
  if (FT_Set_Pixel_Sizes(face.face, 0, static_cast<FT_UInt>(em_pixels)) != 0)
    throw Error(font_path + ": cannot be set to " + std::to_string(em_pixels) + " pixels");
  const int margin = std::max(4, em_pixels / 4);
  // FreeType's metrics count in 64ths of a pixel, hence the shift by 6. The descender is normally
  // negative, so -352 (5.5 pixels) shifts to -6 and gives a descent of 6.
  const int ascent = static_cast<int>(face.face->size->metrics.ascender >> 6);
  const int descent = static_cast<int>(-(face.face->size->metrics.descender >> 6));
  std::vector<uint32_t> cps = decode_utf8(text);

  // First pass for the width, second to draw.
  long width = 0;
  for (uint32_t cp : cps) {
    if (FT_Load_Char(face.face, cp, FT_LOAD_DEFAULT) != 0) continue;
    width += face.face->glyph->advance.x >> 6;
  }
  // The extra em on the right leaves room for ink that reaches past the last advance.
  Bitmap out = Bitmap::blank(static_cast<int>(width) + 2 * margin + em_pixels,
                             ascent + descent + 2 * margin);
  const int baseline = margin + ascent;
  long pen = margin;
  for (uint32_t cp : cps) {
    // A missing glyph would otherwise be drawn as the font's placeholder; a space has no ink, so
    // its absence is accepted.
    if (FT_Get_Char_Index(face.face, cp) == 0 && cp != ' ')
      throw Error(font_path + ": the font has no glyph for \"" + utf8(cp) + "\"");
    if (FT_Load_Char(face.face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face.face->glyph;
    const FT_Bitmap &b = g->bitmap;
    if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
      for (unsigned y = 0; y < b.rows; ++y)
        for (unsigned x = 0; x < b.width; ++x)
          if (b.buffer[static_cast<long>(y) * b.pitch + x] >= 128)
            out.set(static_cast<int>(pen) + g->bitmap_left + static_cast<int>(x),
                    baseline - g->bitmap_top + static_cast<int>(y));
    }
    pen += g->advance.x >> 6;
  }
  return out;
}

}  // namespace cli
