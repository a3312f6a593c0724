// Synthetic designs of a letter that is another letter plus a tail (Q is O
// with a tail): the tail moved into the base letter's bowl, where some faces
// draw it and the training faces may not.
#pragma once

#include "glyph.h"

namespace builder {

// A glyph and the position of its top-left pixel relative to the pen origin.
struct PlacedGlyph {
  Glyph glyph;
  int x = 0, y = 0;
};

// The derived glyph's tail (its ink more than a pixel away from the base's)
// moved `share` of the way from the tail's centre to the centre of the
// base's ink box, laid over the base, cropped to its ink. False when the two
// do not look like one letter with and without a tail: the derived glyph
// misses more than a tenth of the base's ink, or its tail holds less than
// 3 % or more than 40 % of its ink.
bool move_tail(const PlacedGlyph &base, const PlacedGlyph &derived, double share, Glyph &out);

}  // namespace builder
