/*
 * Tells gray glyphs from two-level masks and hands gray pixels to the reading layer as an image.
 * Both functions walk the view by its byte strides, so slices and flipped arrays work.
 */
#include "gray.h"

#include <vector>

#include "read/image.h"

namespace pytarnwick {

bool has_gray_levels(const GlyphView &v) {
  // -1 marks a free slot, as levels run from 0 to 255. Pixels 0, 255, 0, 7 fill both slots and end
  // the scan at 7.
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
  // Adjacent pixels in forward rows are passed without a copy. A negative stride would not survive
  // the cast to size_t, so such views are copied below.
  if (v.column_stride == 1 && v.row_stride > 0)
    return reading::image_from_grey(v.first, static_cast<int>(v.width), static_cast<int>(v.height),
                                    static_cast<size_t>(v.row_stride));
  std::vector<uint8_t> rows(static_cast<size_t>(v.width) * static_cast<size_t>(v.height));
  for (long y = 0; y < v.height; ++y) {
    const unsigned char *p = v.first + y * v.row_stride;
    for (long x = 0; x < v.width; ++x, p += v.column_stride)
      rows[static_cast<size_t>(y) * static_cast<size_t>(v.width) + static_cast<size_t>(x)] = *p;
  }
  return reading::image_from_grey(rows.data(), static_cast<int>(v.width),
                                  static_cast<int>(v.height), static_cast<size_t>(v.width));
}

}  // namespace pytarnwick
