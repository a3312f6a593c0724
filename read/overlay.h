// The overlay picture: the page as the lines were cut from it (the input
// turned by the skew found, or the binarized page when the input is not
// given), faded, with the text lines' boxes in blue, the characters' boxes
// in green (red for a rejected character) and each character's reading in
// small letters above it where it can be drawn (printable ASCII).
#pragma once

#include <string>

#include "read/image.h"
#include "read/page.h"

namespace reading {

// The overlay of one page: `page_number` picks the page of `document`
// (nothing read is drawn when the document has no such page).
Image draw_overlay(const PageLayout &layout, const Document &document, int32_t page_number = 1,
                   const Image *input = nullptr);

// draw_overlay written as an RGB PNG; throws Error naming the path.
void write_overlay(const std::string &path, const PageLayout &layout, const Document &document,
                   int32_t page_number = 1, const Image *input = nullptr);

// The overlay file of a page: `path` itself for a one-page document,
// otherwise the page number before the extension ("out.png" -> "out-2.png").
std::string overlay_path(const std::string &path, int32_t page_number, int32_t page_count);

}  // namespace reading
