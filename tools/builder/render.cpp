/*
 * Opens a font face through FreeType and turns single characters into grey or two-level images
 * cropped to their ink. Rendering looks up the glyph index, loads the outline with the requested
 * transform, rasterizes it into a neutral byte image and crops that. The two-level path runs this
 * load and rasterize sequence twice, once per rasterizer, and merges the results on a common
 * origin. All calls on one renderer share the face and its single glyph slot, so each load
 * overwrites what the previous one left. Failures come back as false, zero or an empty string.
 */
#include "render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

namespace builder {

struct FontRenderer::Impl {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // The face goes first: FT_Done_FreeType also destroys the faces of its library, so the reverse
  // order would release the face twice.
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

FontRenderer::FontRenderer(const std::string &font_path, int face_index) : impl_(new Impl) {
  if (FT_Init_FreeType(&impl_->lib) != 0) {
    impl_->lib = nullptr;
    return;
  }
  // A failed open still leaves the object usable: the null face makes ok() false, and the other
  // methods test that before touching FreeType.
  if (FT_New_Face(impl_->lib, font_path.c_str(), face_index, &impl_->face) != 0) impl_->face = nullptr;
}

FontRenderer::~FontRenderer() = default;

bool FontRenderer::ok() const { return impl_->face != nullptr; }

std::string FontRenderer::family() const {
  if (!ok()) return {};
  std::string s = impl_->face->family_name ? impl_->face->family_name : "";
  if (impl_->face->style_name && *impl_->face->style_name) s += std::string(" ") + impl_->face->style_name;
  return s;
}

std::string FontRenderer::family_name() const {
  return ok() && impl_->face->family_name ? impl_->face->family_name : "";
}

int FontRenderer::face_count() const { return ok() ? static_cast<int>(impl_->face->num_faces) : 0; }

// FreeType returns index 0 for a character the font does not map.
bool FontRenderer::has_char(uint32_t cp) const { return ok() && FT_Get_Char_Index(impl_->face, cp) != 0; }

double FontRenderer::italic_slant() const {
  if (!ok()) return 0;
  const auto *post = static_cast<const TT_Postscript *>(FT_Get_Sfnt_Table(impl_->face, FT_SFNT_POST));
  if (!post) return 0;
  // 16.16 degrees, counter-clockwise from the vertical: a right lean is negative.
  const double degrees = static_cast<double>(post->italicAngle) / 65536.0;
  // Steeper angles are treated as no slant, which also keeps the tangent below 1. An italicAngle
  // of -12 degrees gives about 0.21, positive for a right lean.
  if (!(std::fabs(degrees) < 45)) return 0;
  return -std::tan(degrees * std::numbers::pi / 180.0);
}

// Twice the ink area over the count of ink pixels with a background neighbour. A bar 4 wide and
// 100 long has 400 ink and 204 edge pixels, giving 3.92. The result is 0 without ink and at least
// 2 otherwise.
double stroke_width(const Glyph &g) {
  long ink = 0, edge = 0;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.get(x, y)) {
        ++ink;
        edge += !g.get(x - 1, y) || !g.get(x + 1, y) || !g.get(x, y - 1) || !g.get(x, y + 1);
      }
  return edge ? 2.0 * static_cast<double>(ink) / static_cast<double>(edge) : 0.0;
}

Glyph threshold(const GreyImage &g, int level) {
  Glyph out = Glyph::blank(g.width, g.height);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.at(x, y) >= level) out.set(x, y);
  return out;
}

namespace {

// A rasterized glyph: one byte per pixel (coverage, or 0/255 for the
// monochrome rasterizer), its top-left pixel at (left, top) with y downwards.
struct Raster {
  int left = 0, top = 0;
  GreyImage image;
};

// Loads the outline of glyph `index` at an em of `em` pixels through `t`.
bool load_outline(FT_Face f, FT_UInt index, int em, const Transform &t) {
  if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(em)) != 0) return false;
  if (t.identity()) {
    FT_Set_Transform(f, nullptr, nullptr);
  } else {
    // M = R * Shear * Scale, in 16.16 fixed point.
    double c = std::cos(t.rotation), s = std::sin(t.rotation);
    // FreeType's y axis points up, so a positive shear moves higher points to the right. With
    // shear 0.2, unit scale and no rotation, xy is 0.2, stored as 13107, and a point 100 above the
    // baseline moves 20 right.
    double a = t.scale_x, b = t.shear * t.scale_y, d = t.scale_y;
    double xx = c * a, xy = c * b - s * d, yx = s * a, yy = s * b + c * d;
    FT_Matrix m;
    m.xx = static_cast<FT_Fixed>(std::lround(xx * 65536.0));
    m.xy = static_cast<FT_Fixed>(std::lround(xy * 65536.0));
    m.yx = static_cast<FT_Fixed>(std::lround(yx * 65536.0));
    m.yy = static_cast<FT_Fixed>(std::lround(yy * 65536.0));
    FT_Set_Transform(f, &m, nullptr);
  }
  // No hinting: the outline scales smoothly, which keeps sizes comparable.
  FT_Error e = FT_Load_Glyph(f, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  // The transform stays on the face until replaced, so it is cleared before the error check; a
  // failed load leaves none behind either.
  FT_Set_Transform(f, nullptr, nullptr);
  if (e != 0 || f->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (t.stroke != 0) {
    // Outline coordinates are in 1/64 pixel, so a stroke of 0.5 becomes 32. The transform has
    // already been applied at this point, so the added weight is in final pixels and does not grow
    // with the scale.
    const auto by = static_cast<FT_Pos>(std::lround(t.stroke * 64.0));
    if (FT_Outline_EmboldenXY(&f->glyph->outline, by, by) != 0) return false;
  }
  return true;
}

// Rasterizes the loaded outline, anti-aliased or (mono) one bit per pixel
// with the rasterizer's dropout control, which keeps strokes thinner than a
// pixel connected.
bool rasterize(FT_Face f, bool mono, Raster &out) {
  out = Raster{};
  if (mono) f->glyph->outline.flags |= FT_OUTLINE_SMART_DROPOUTS;
  if (FT_Render_Glyph(f->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap &bm = f->glyph->bitmap;
  // A glyph without ink, such as a space, has an empty bitmap and ends here as a failure.
  if (bm.pixel_mode != (mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY) || bm.width == 0 || bm.rows == 0) return false;
  out.left = f->glyph->bitmap_left;
  // bitmap_top counts upwards from the baseline to the top row; 30 becomes -30 with y downwards.
  out.top = -f->glyph->bitmap_top;
  out.image.width = static_cast<int>(bm.width);
  out.image.height = static_cast<int>(bm.rows);
  out.image.pixels.assign(static_cast<size_t>(bm.width) * bm.rows, 0);
  for (int y = 0; y < out.image.height; ++y) {
    // Rows are pitch bytes apart, which can differ from the width through padding and can be
    // negative, hence the signed offset.
    const unsigned char *row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    for (int x = 0; x < out.image.width; ++x)
      out.image.pixels[static_cast<size_t>(y) * out.image.width + x] =
          mono ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0) : row[x];
  }
  return true;
}

// The image cropped to its non-zero pixels; false if it has none.
bool crop_nonzero(const GreyImage &in, GreyImage &out) {
  // The inverted start values let the first ink pixel set all four bounds; x1 still at -1 means
  // there was none.
  int x0 = in.width, y0 = in.height, x1 = -1, y1 = -1;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      if (in.at(x, y)) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  out = GreyImage{};
  if (x1 < 0) return false;
  out.width = x1 - x0 + 1;
  out.height = y1 - y0 + 1;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.pixels[static_cast<size_t>(y) * out.width + x] = in.at(x + x0, y + y0);
  return true;
}

}  // namespace

bool FontRenderer::render_grey(uint32_t cp, int em, const Transform &t, GreyImage &out) const {
  out = GreyImage{};
  if (!ok() || em <= 0 || em > 4096) return false;
  FT_Face f = impl_->face;
  FT_UInt index = FT_Get_Char_Index(f, cp);
  Raster grey;
  if (index == 0 || !load_outline(f, index, em, t) || !rasterize(f, false, grey)) return false;
  return crop_nonzero(grey.image, out);
}

bool FontRenderer::render(uint32_t cp, int em, const Transform &t, Glyph &out) const {
  int x, y;
  return render(cp, em, t, out, x, y);
}

// On an early failure ink_x and ink_y are left as they were, so they are meaningful only when the
// result is true.
bool FontRenderer::render(uint32_t cp, int em, const Transform &t, Glyph &out, int &ink_x, int &ink_y) const {
  out = Glyph{};
  if (!ok() || em <= 0 || em > 4096) return false;
  FT_Face f = impl_->face;
  FT_UInt index = FT_Get_Char_Index(f, cp);
  Raster grey, mono;
  if (index == 0 || !load_outline(f, index, em, t) || !rasterize(f, false, grey)) return false;
  // Rendering has turned the slot's outline into a bitmap, so the outline must be loaded again
  // before the monochrome pass.
  if (!load_outline(f, index, em, t) || !rasterize(f, true, mono)) return false;
  // Ink where the coverage reaches half, and wherever the monochrome
  // rasterizer sets a pixel: coverage alone drops strokes thinner than a
  // pixel (light faces at small sizes) and breaks the glyph apart.
  int left = std::min(grey.left, mono.left), top = std::min(grey.top, mono.top);
  // The two rasters may differ in position and size, so the canvas spans both. Columns 2 to 11 and
  // 3 to 12 give left 2, right 13 and a width of 11. The loop below therefore reads outside either
  // raster and relies on at() giving 0 there.
  int right = std::max(grey.left + grey.image.width, mono.left + mono.image.width);
  int bottom = std::max(grey.top + grey.image.height, mono.top + mono.image.height);
  Glyph g = Glyph::blank(right - left, bottom - top);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (grey.image.at(x - grey.left, y - grey.top) >= 128 || mono.image.at(x - mono.left, y - mono.top))
        g.set(x - left, y - top);
  const orec_rect_t ink = ink_box(g);
  // Relative to the glyph origin, y downwards: ink rising above the baseline has a negative ink_y.
  ink_x = left + ink.x;
  ink_y = top + ink.y;
  out = crop(g, ink);
  return !out.empty();
}

bool FontRenderer::render(uint32_t cp, int em, Glyph &out) const { return render(cp, em, Transform{}, out); }

}  // namespace builder
