#include "render.h"

#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace builder {

struct FontRenderer::Impl {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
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

bool FontRenderer::has_char(uint32_t cp) const { return ok() && FT_Get_Char_Index(impl_->face, cp) != 0; }

Glyph threshold(const GreyImage &g, int level) {
  Glyph out = Glyph::blank(g.width, g.height);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.at(x, y) >= level) out.set(x, y);
  return out;
}

bool FontRenderer::render_grey(uint32_t cp, int em, const Transform &t, GreyImage &out) const {
  out = GreyImage{};
  if (!ok() || em <= 0 || em > 4096) return false;
  FT_Face f = impl_->face;
  FT_UInt index = FT_Get_Char_Index(f, cp);
  if (index == 0) return false;
  if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(em)) != 0) return false;
  if (t.identity()) {
    FT_Set_Transform(f, nullptr, nullptr);
  } else {
    // M = R * Shear * Scale, in 16.16 fixed point.
    double c = std::cos(t.rotation), s = std::sin(t.rotation);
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
  FT_Set_Transform(f, nullptr, nullptr);
  if (e != 0) return false;
  if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap &bm = f->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return false;
  int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const unsigned char *row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    for (int x = 0; x < w; ++x)
      if (row[x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  }
  if (x1 < 0) return false;
  out.width = x1 - x0 + 1;
  out.height = y1 - y0 + 1;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
  for (int y = 0; y < out.height; ++y) {
    const unsigned char *row = bm.buffer + static_cast<ptrdiff_t>(y + y0) * bm.pitch;
    for (int x = 0; x < out.width; ++x) out.pixels[static_cast<size_t>(y) * out.width + x] = row[x + x0];
  }
  return true;
}

bool FontRenderer::render(uint32_t cp, int em, const Transform &t, Glyph &out) const {
  out = Glyph{};
  GreyImage g;
  if (!render_grey(cp, em, t, g)) return false;
  out = crop_to_ink(threshold(g, 128));
  return !out.empty();
}

bool FontRenderer::render(uint32_t cp, int em, Glyph &out) const { return render(cp, em, Transform{}, out); }

}  // namespace builder
