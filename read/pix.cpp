#include "read/pix.h"

#include <leptonica/allheaders.h>

#include <cstring>
#include <mutex>

#include "read/engine.h"

namespace reading {

void PixDeleter::operator()(Pix *p) const noexcept { pixDestroy(&p); }
void BoxaDeleter::operator()(Boxa *b) const noexcept { boxaDestroy(&b); }
void PixaDeleter::operator()(Pixa *p) const noexcept { pixaDestroy(&p); }

PixPtr checked_pix(Pix *p, const char *doing) {
  if (!p) throw Error(std::string("out of memory ") + doing);
  return PixPtr(p);
}

void quiet_imaging_library() {
  static std::once_flag once;
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

// The library keeps 1-bit rows as 32-bit words, leftmost pixel in the most
// significant bit, so the bytes of a row are those of the Bitmap in the
// order of each word's significance.
PixPtr to_pix(const Bitmap &b) {
  quiet_imaging_library();
  PixPtr pix(pixCreate(b.width > 0 ? b.width : 1, b.height > 0 ? b.height : 1, 1));
  if (!pix) throw Error("out of memory for a " + std::to_string(b.width) + " x " +
                        std::to_string(b.height) + " image");
  l_uint32 *data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < b.height; ++y) {
    const uint8_t *row = b.bits.data() + static_cast<size_t>(y) * b.bytes_per_row;
    l_uint32 *line = data + static_cast<size_t>(y) * wpl;
    for (int i = 0; i < b.bytes_per_row; ++i)
      line[i >> 2] |= static_cast<l_uint32>(row[i]) << (24 - 8 * (i & 3));
  }
  return pix;
}

Bitmap to_bitmap(Pix *pix) {
  if (pixGetDepth(pix) != 1 || pixGetColormap(pix) != nullptr)
    throw Error("internal: a 1-bit image without colour map was expected");
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  Bitmap b = Bitmap::blank(w, h);
  const l_uint32 *data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  // Bits beyond the width may be set in the library's padding: mask them.
  const uint8_t last_mask = static_cast<uint8_t>(0xFFu << ((8 - (w & 7)) & 7));
  for (int y = 0; y < h; ++y) {
    uint8_t *row = b.bits.data() + static_cast<size_t>(y) * b.bytes_per_row;
    const l_uint32 *line = data + static_cast<size_t>(y) * wpl;
    for (int i = 0; i < b.bytes_per_row; ++i)
      row[i] = static_cast<uint8_t>(line[i >> 2] >> (24 - 8 * (i & 3)));
    if (b.bytes_per_row > 0) row[b.bytes_per_row - 1] &= last_mask;
  }
  return b;
}

}  // namespace reading
