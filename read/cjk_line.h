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

// A run of ink pieces read as one character.
struct CjkCell {
  orec_rect_t box{};
  std::vector<Candidate> candidates;
  int32_t gap_before = -1;  // white pixels between it and the cell before along the line, -1 for the first
  int32_t best() const { return candidates.empty() ? 0 : candidates.front().score; }
  uint32_t cp() const { return candidates.empty() ? 0 : candidates.front().cp; }
};

// The cells of a line (left to right) or, `vertical`, of a column (top to
// bottom). Pieces whose spans along the line overlap belong to one
// character; runs of neighbouring pieces that stay within the square cell
// of the line's thickness are tried as one character, and the split that
// the recognition scores best wins, with a bonus for square cells, a cost
// for narrow ones read as a lone stroke and one for runs with less room
// than a character's pitch between the pieces beside them (the parts of a
// character whose joining strokes are lost).
struct CjkCells {
  std::vector<CjkCell> cells;
  int32_t thickness = 0;  // extent of the ink across the line
  int32_t across = 0;     // where that begins: the line's top, the column's left, at its start
  double drift = 0;       // how far that moves across per pixel along the line (an image not level)
  int32_t usual = 1;      // usual character size: the median of the cells' larger sides
  bool vertical = false;  // a column
  int32_t stroke = 1;     // usual stroke width
  // Where the line begins across at the middle of `box`.
  int32_t across_at(const orec_rect_t &box) const;
};
CjkCells segment_cjk_cells(GlyphRecognizer &recognizer, const Bitmap &line, bool vertical);

// Characters whose glyph a katakana shares with a hiragana or kanji (ヘ へ,
// カ 力, ロ 口, ー 一) take the katakana form beside katakana (after it for
// the long vowel mark, before it for ヘ べ ぺ), the other form elsewhere.
// `cps` is the line's text.
void settle_script_twins(std::vector<uint32_t> &cps);

// A small mark where the full stop or comma of the line sits: a ring (〇 ○ ゜)
// is the ideographic full stop, a tick (｀ ´ ’) the ideographic comma; any
// other character is returned as it is.
uint32_t stop_mark_of(uint32_t cp);

// The first candidate, or where that is a Greek, Cyrillic, box-drawing or
// mathematical character, which the broken strokes of a kana or ideograph
// read as, the first kana, ideograph or ASCII form scoring nearly as well.
// In `chinese` text kana are of another script too.
uint32_t in_cjk_script(const std::vector<Candidate> &candidates, bool chinese = false);

// The voicing marks that the ink inside `box` of the line shows as pieces
// of their own in the top right corner: 0 none, 1 the two dots, 2 the ring,
// 3 one dot at the very corner (dots or ring, the other part joined to the
// body), -1 not told (one piece without a hole further in), -2 none where
// they could be joined to the body either (the columns of the top right
// quarter cross the ink once at most).
int voicing_marks_seen(const Bitmap &line, const orec_rect_t &box);

// A kana with voiced forms (て で, ハ バ パ) in the form that the marks
// `seen` show, where the engine ranks that form nearly as well (the plain
// form where none can be only on a tie); any other character as it is.
uint32_t settle_voicing(uint32_t cp, const std::vector<Candidate> &candidates, int seen);

// Whether the character is one that the upright strokes of a broken
// character read as (! l | ┃).
bool stroke_like(uint32_t cp);

// Whether the ink inside `box` of the line encloses white that does not
// reach the box's edge (the ring of 。, not the tick of 、).
bool has_hole(const Bitmap &line, const orec_rect_t &box);

// Whether the character is a short dash (- ‐ − ～ ＿), which the flat
// pieces of a broken character read as in a column (the long vowel mark and
// the kanji one are not among them).
bool dash_like(uint32_t cp);

// A small mark inside `box` of a Chinese line as its shape shows it: the
// comma ，(a dot with a tail, taller than wide) and the enumeration comma 、
// (a tick about as wide as tall), which the engine scores alike, and the
// full stop, a ring that traditional faces set in the middle of the cell,
// where the engine reads a letter o or a middle dot. `latin`: a Latin
// letter or digit stands beside it, and `cp` stays.
uint32_t settle_chinese_stop(uint32_t cp, const Bitmap &line, const orec_rect_t &box, bool latin);

// Whether `box` of a line whose ink begins across at `top` and is `H`
// thick holds a flat stroke across the middle of a cell (the ideograph
// one) that the engine read as `cp`, a dash, rule or bar.
bool flat_rule(const orec_rect_t &box, int32_t top, int32_t H, uint32_t cp);

// The reading of such a flat stroke that the engine read as `cp` (one, a
// rule or a dash, tied in `cand`): the dash — where the stroke is thinner
// than the line's usual `stroke` and its middle lies no higher than 48 % of
// the line down (faces draw 一 as heavy as their other strokes, a little
// above the middle, the dash thin and a little below), 一 otherwise. Any
// other reading stays `cp`.
uint32_t settle_flat_stroke(uint32_t cp, const std::vector<Candidate> &cand, const orec_rect_t &box, int32_t top,
                            int32_t H, int32_t stroke);

// Cells whose first candidate is an ideograph of the code set's second
// level (rare in text) put the first first-level ideograph ranked nearly
// as well first.
void prefer_first_level(std::vector<LineChar> &chars, int32_t language);

// An opening angle bracket (〈 《 ≪ ＜ <) that `cp` is, where the line
// closes none after it: く where the engine ranks it nearly as well.
uint32_t unopened_bracket_kana(uint32_t cp, const std::vector<Candidate> &candidates);

// The glyph crop hides the size that tells ゃ from や: `cp` in the form
// (small or large kana) that the box shows beside the usual character size.
// `set_off`: the box starts well inside its cell (below the line's top, right
// of the column's left), where small kana sit.
uint32_t settle_kana_size(uint32_t cp, const orec_rect_t &box, int32_t usual, bool set_off);

}  // namespace reading
