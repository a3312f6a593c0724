// Gray glyphs and pages: NumPy uint8 arrays through the reading layer's
// binarization.
#pragma once

#include "glyph_array.h"
#include "read/binarize.h"

namespace pytarnwick {

// True when the view holds more than two gray levels (a gray image rather
// than a mask of ink and background).
bool has_gray_levels(const GlyphView &v);

// The view as an 8-bit gray image (0 black). Throws reading::Error when
// memory runs out.
reading::Image gray_image(const GlyphView &v);

}  // namespace pytarnwick
