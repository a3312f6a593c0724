// Loops of a glyph, for tests of drawn digits.
#pragma once

#include "glyph.h"

namespace testglyph {

// Background pieces that do not reach the border.
inline int holes(const builder::Glyph &g) {
  builder::Glyph inv = builder::Glyph::blank(g.width + 2, g.height + 2);
  for (int y = 0; y < inv.height; ++y)
    for (int x = 0; x < inv.width; ++x)
      if (!g.get(x - 1, y - 1)) inv.set(x, y);
  return builder::count_pieces(inv) - 1;
}

}  // namespace testglyph
