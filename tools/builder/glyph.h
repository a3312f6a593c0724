// Glyphs of the builder are the reading layer's 1-bit bitmaps.
#pragma once

#include "read/bitmap.h"

namespace builder {

using Glyph = reading::Bitmap;
using reading::count_pieces;
using reading::crop;
using reading::crop_to_ink;
using reading::ink_box;
using reading::ink_count;
using reading::pad;

}  // namespace builder
