/*
 * Draws what was read onto a faded picture of the page. background() settles the picture and its
 * size, draw_overlay() paints first the layout's line boxes and then the document's characters on
 * it, and write_overlay() saves the result as a PNG. Boxes are drawn in pixels of the deskewed
 * page at its loaded scale, so a background of another size would put them in the wrong place.
 */
#include "read/overlay.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>

#include "read/layout.h"
#include "read/pix.h"

namespace reading {

namespace {

struct BmfDeleter {
  void operator()(L_Bmf *b) const noexcept { bmfDestroy(&b); }
};

// The background, at the input's scale: the input turned (a quarter or half
// turn when the page was read so, then by the skew) like the
// binarized page when it matches it in size, else the binarized page
// (reduced to grey where it was binarized at twice the size); faded so that
// the boxes stand out.
PixPtr background(const PageLayout &layout, const Image *input) {
  const int scale = std::max(1, layout.scale);
  const int w = layout.binary.width / scale, h = layout.binary.height / scale;
  PixPtr base;
  if (input && input->pix) {
    PixPtr rgb = checked_pix(pixConvertTo32(input->pix.get()), "drawing the overlay");
    // A page read turned is drawn turned.
    if (layout.rotation != 0)
      rgb = checked_pix(pixRotateOrth(rgb.get(), layout.rotation / 90), "drawing the overlay");
    // layout.width and layout.height describe the turned page, so this test must follow the turn.
    // A picture that does not fit is dropped and the binarized page is drawn instead.
    if (pixGetWidth(rgb.get()) != layout.width || pixGetHeight(rgb.get()) != layout.height) rgb.reset();
    if (rgb && layout.skew_degrees != 0) {
      // The two minus signs cancel: a skew of 2 degrees turns the picture by +0.0349 radians,
      // which is clockwise in Leptonica.
      const double r = -layout.skew_degrees * 3.14159265358979323846 / 180;
      rgb = checked_pix(pixRotate(rgb.get(), static_cast<l_float32>(-r), L_ROTATE_AREA_MAP,
                              L_BRING_IN_WHITE, w, h), "drawing the overlay");
    }
    if (rgb && pixGetWidth(rgb.get()) == w && pixGetHeight(rgb.get()) == h) base = std::move(rgb);
  }
  if (!base) {
    // An empty layout still gets a one-pixel picture, so the steps below have something to convert
    // and blend.
    PixPtr bits = to_pix(layout.binary.empty() ? Bitmap::blank(1, 1) : layout.binary);
    if (scale == 2 && !layout.binary.empty())
      bits = checked_pix(pixScaleToGray2(bits.get()), "drawing the overlay");
    else if (scale == 4 && !layout.binary.empty())
      bits = checked_pix(pixScaleToGray4(bits.get()), "drawing the overlay");
    base = checked_pix(pixConvertTo32(bits.get()), "drawing the overlay");
  }
  // Half way to white.
  PixPtr white = checked_pix(pixCreate(pixGetWidth(base.get()), pixGetHeight(base.get()), 32),
                             "drawing the overlay");
  pixSetAll(white.get());
  return checked_pix(pixBlend(base.get(), white.get(), 0, 0, 0.5f), "drawing the overlay");
}

void draw_box(Pix *pix, const orec_rect_t &r, int width, uint8_t red, uint8_t green,
              uint8_t blue) {
  if (r.width <= 0 || r.height <= 0) return;
  Box *box = boxCreate(r.x, r.y, r.width, r.height);
  if (!box) return;
  pixRenderBoxArb(pix, box, width, red, green, blue);
  boxDestroy(&box);
}

// The bytes of a multi-byte UTF-8 character are all 0x80 or above, so U+FFFD and kanji get a box
// but no letters.
bool printable(const std::string &s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

}  // namespace

Image draw_overlay(const PageLayout &layout, const Document &document, int32_t page_number,
                   const Image *input) {
  quiet_imaging_library();
  PixPtr pix = background(layout, input);
  // Line boxes are in pixels of the binarized page and go through page_box; the characters' boxes
  // below are drawn as they are.
  for (const TextLine &line : layout.lines)
    draw_box(pix.get(), page_box(layout, line.box), 1, 40, 80, 230);

  const ReadPage *page = nullptr;
  for (const ReadPage &p : document.pages)
    if (p.number == page_number) page = &p;
  if (page) {
    std::unique_ptr<L_Bmf, BmfDeleter> fonts[11];  // sizes 4, 6, ..., 20
    for (const ReadBlock &block : page->blocks)
      for (const ReadLine &line : block.lines)
        for (const ReadWord &word : line.words)
          for (const ReadChar &c : word.chars) {
            if (c.rejected)
              draw_box(pix.get(), c.box, 1, 220, 30, 30);
            else
              draw_box(pix.get(), c.box, 1, 20, 160, 40);
            if (!printable(c.text)) continue;
            // Letters about half the line's height, within the sizes the
            // built-in font has.
            const int size = std::clamp(line.box.height / 3 / 2 * 2, 4, 20);
            auto &font = fonts[(size - 4) / 2];
            if (!font) font.reset(bmfCreate(nullptr, size));
            if (!font) continue;
            // Letters go 2 pixels above the box, or below it where the top leaves no room: with
            // size 8, y 30 gives 28, while y 5 and height 20 give 33.
            const int baseline = c.box.y - 2 >= size ? c.box.y - 2 : c.box.y + c.box.height + size;
            l_int32 width = 0, overflow = 0;
            pixSetTextline(pix.get(), font.get(), c.text.c_str(), 0xc0100000, c.box.x, baseline,
                           &width, &overflow);
          }
  }
  Image out;
  out.pix = std::move(pix);
  out.page = page_number;
  return out;
}

void write_overlay(const std::string &path, const PageLayout &layout, const Document &document,
                   int32_t page_number, const Image *input) {
  write_png(draw_overlay(layout, document, page_number, input), path);
}

std::string overlay_path(const std::string &path, int32_t page_number, int32_t page_count) {
  if (page_count <= 1) return path;
  const size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot in a folder name or at the start of the file name begins no extension: for page 2,
  // "a.b/out" gives "a.b/out-2" and ".png" gives ".png-2".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(page_number) + path.substr(dot);
}

}  // namespace reading
