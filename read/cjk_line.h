// Reading a horizontal line of Japanese or Chinese text: characters of full
// and half width, the separated pieces of one character (川, 小, ハ, い,
// 明) merged into one square cell, bigram re-ranking.
#pragma once

#include <vector>

#include "read/bitmap.h"
#include "read/context.h"
#include "read/engine.h"

namespace reading {

// The characters of the line, left to right, with word spaces where Latin
// words part. Cells are re-ranked with the bigram tables when the
// dictionary has them, small kana told from large ones by their height,
// full-width Latin letters, digits and signs in narrow cells shown in their
// half-width forms, and in Latin words a zero after a letter read as O and
// the case of letters such as x and X told by their height. Throws Error
// for engine failures other than a rectangle without a result.
std::vector<LineChar> read_cjk_chars(GlyphRecognizer &recognizer, const Bitmap &line);

}  // namespace reading
