#include "gray.h"

#include <leptonica/allheaders.h>

#include "read/engine.h"
#include "read/pix.h"

namespace pytarnwick {

bool has_gray_levels(const GlyphView &v) {
  int first = -1, second = -1;
  for (long y = 0; y < v.height; ++y) {
    const unsigned char *p = v.first + y * v.row_stride;
    for (long x = 0; x < v.width; ++x, p += v.column_stride) {
      const int level = *p;
      if (level == first || level == second) continue;
      if (first < 0) first = level;
      else if (second < 0) second = level;
      else return true;
    }
  }
  return false;
}

reading::Image gray_image(const GlyphView &v) {
  reading::quiet_imaging_library();
  reading::PixPtr pix(pixCreate(static_cast<l_int32>(v.width), static_cast<l_int32>(v.height), 8));
  if (!pix) throw reading::Error("out of memory for a gray image");
  l_uint32 *data = pixGetData(pix.get());
  const l_int32 wpl = pixGetWpl(pix.get());
  for (long y = 0; y < v.height; ++y) {
    const unsigned char *p = v.first + y * v.row_stride;
    l_uint32 *line = data + static_cast<size_t>(y) * static_cast<size_t>(wpl);
    for (long x = 0; x < v.width; ++x, p += v.column_stride)
      SET_DATA_BYTE(line, static_cast<l_int32>(x), *p);
  }
  reading::Image image;
  image.pix = std::move(pix);
  return image;
}

}  // namespace pytarnwick
