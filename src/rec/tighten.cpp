// Shrinking a rectangle to the bounding box of the ink inside it.
//
// Each row is searched from the left for its first ink byte and, when it has
// one, from the right for its last. Whole bytes of the inner byte columns are
// tested at once; the partial first and last byte columns through the masks
// of the bits the rectangle covers, so no pixel outside it is ever read.
#include "rec/tighten.h"

#include <bit>
#include <cstddef>
#include <cstdint>

int orec_tighten(const orec_image_t *image, orec_rect_t *rect) noexcept {
  if (image == nullptr || image->address == nullptr || rect == nullptr) return -1;
  if (rect->x < 0 || rect->y < 0 || rect->width <= 0 || rect->height <= 0) return -1;

  const int64_t x0 = rect->x, x1 = int64_t{rect->x} + rect->width - 1;
  const int64_t y0 = rect->y, y1 = int64_t{rect->y} + rect->height - 1;
  const int64_t first = x0 / 8, last = x1 / 8;
  const uint8_t first_mask = static_cast<uint8_t>(0xFFu >> (x0 % 8));
  const uint8_t last_mask = static_cast<uint8_t>(0xFFu << (7 - x1 % 8));
  auto covered = [&](const unsigned char *row, int64_t b) -> uint8_t {
    uint8_t m = 0xFF;
    if (b == first) m &= first_mask;
    if (b == last) m &= last_mask;
    return static_cast<uint8_t>(row[b] & m);
  };

  int64_t left = x1 + 1, right = x0 - 1, top = -1, bottom = -1;
  for (int64_t y = y0; y <= y1; ++y) {
    const unsigned char *row = image->address + static_cast<ptrdiff_t>(y * image->bytes_per_row);
    int64_t b = first;
    while (b <= last && covered(row, b) == 0) ++b;
    if (b > last) continue;  // no ink in this row
    const int64_t row_left = b * 8 + std::countl_zero(covered(row, b));
    int64_t e = last;
    while (covered(row, e) == 0) --e;  // stops at b at the latest
    const int64_t row_right = e * 8 + 7 - std::countr_zero(covered(row, e));
    if (row_left < left) left = row_left;
    if (row_right > right) right = row_right;
    if (top < 0) top = y;
    bottom = y;
  }
  if (top < 0) return -1;
  rect->x = static_cast<int32_t>(left);
  rect->y = static_cast<int32_t>(top);
  rect->width = static_cast<int32_t>(right - left + 1);
  rect->height = static_cast<int32_t>(bottom - top + 1);
  return 0;
}
