// Reading a horizontal line of Japanese or Chinese text: characters of full
// and half width, the separated pieces of one character (川, 小, ハ, い,
// 明) merged into one cell, bigram re-ranking.
#pragma once

#include <string>
#include <vector>

#include "cli_common.h"

namespace cli {

// One character cell of the line: its ink box (all its pieces) and the
// recognized candidates, best first.
struct CjkCell {
  orec_rect_t box{};
  std::vector<uint16_t> codes, scores;
  int32_t gap_before = -1;  // white columns between it and the cell before, -1 for the first
};

// Splits the line into cells and recognizes them. Pieces that overlap in
// their columns belong to one character; runs of neighbouring pieces whose
// joint box stays within the square cell of the line height are tried as
// one character, and the split into cells that the recognition scores best
// wins, with a bonus for cells of about square width. Throws Error for
// engine failures other than a rectangle without a result.
std::vector<CjkCell> segment_cjk_line(orec_t *rec, int32_t language, const Bitmap &bm,
                                      int32_t *line_height = nullptr);

// The text of the line: cells re-ranked with the bigram tables when the
// dictionary has them, small kana told from large ones by their height,
// full-width Latin letters, digits and signs in narrow cells shown in their
// half-width forms, and in Latin words a zero after a letter read as O and
// the case of letters such as x and X told by their height.
std::string read_cjk_text(orec_t *rec, const odic_base_t &base, const Bitmap &bm);

}  // namespace cli
