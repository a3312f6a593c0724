// Cutting a Latin text line into characters: ink pieces, specks dropped
// against the line's stroke width, pieces of one character joined by their
// geometry (i, j, accents, ':', '%'), and a search over segmentations that
// the engine scores, which joins broken strokes and splits touching
// characters at the thin columns between them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "read/bitmap.h"
#include "read/engine.h"

namespace reading {

// A connected piece of ink (8-neighbourhood): its box (inclusive) and pixels.
struct InkPiece {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<std::pair<int32_t, int32_t>> pixels;
  int32_t width() const { return x1 - x0 + 1; }
  int32_t height() const { return y1 - y0 + 1; }
};

// The pieces of a bitmap, sorted by their left edge.
std::vector<InkPiece> ink_pieces(const Bitmap &bits);

// `a` takes in the box and pixels of `b`.
void absorb(InkPiece &a, const InkPiece &b);

// The geometry of a text line that a tight crop of one character loses.
struct LineMetrics {
  int32_t top = 0, bottom = 0;  // ink rows of the line
  int32_t baseline = 0;         // the row the letters stand on (their bottom)
  int32_t x_height = 1;         // height of the small letters without ascenders
  int32_t cap_height = 1;       // height of capitals and ascenders
  int32_t stroke = 1;           // usual stroke width
  // No letter stands clearly taller than the others: a line of small
  // letters only or of capitals only, which its heights cannot tell; the
  // heights above are then those of capitals.
  bool one_height = false;
  int32_t x_top() const { return baseline - x_height + 1; }
};

// The metrics of a line of one height taken as small letters only: the
// x-height is their height, the capitals' a usual share taller.
LineMetrics as_small_letters(const LineMetrics &m);

// Where a box sits in the line.
enum class Place {
  tall,    // from the baseline up to the capitals (A, b, 0)
  small,   // from the baseline up to the x-height (a, o, x)
  descends,  // below the baseline (p, y, g)
  high,    // above the x-height only (', ", ^)
  middle,  // about the middle of the small letters (-, ~, =)
  low,     // at the baseline only (., ,, _)
};
Place observed_place(const orec_rect_t &box, const LineMetrics &m);

bool is_bracket(uint32_t cp);

// Where a Latin letter, digit or mark belongs, when its place tells it
// apart (x-height letters, capitals and ascenders, descenders, marks);
// `tall` also for characters of any other script.
Place expected_place(uint32_t cp);

// Whether the box sits where `cp` cannot: a small letter reaching the
// capitals or below the baseline, a capital or ascender no taller than the
// small letters, a mark (' , - .) as tall as a letter.
bool out_of_place(uint32_t cp, const orec_rect_t &box, const LineMetrics &m);

// Measured from the pieces of the line (pieces as ink_pieces gives them).
LineMetrics measure_line(const Bitmap &bits, const std::vector<InkPiece> &pieces);

// Pieces too small for the smallest mark of the line (a period is about a
// stroke wide either way) that no other piece explains: not stacked over or
// under a letter (the dot of i), not standing on the baseline (a period).
std::vector<InkPiece> drop_specks(std::vector<InkPiece> pieces, const LineMetrics &m);

// Pieces of one character by their geometry: stacked (i, j, '=', ':', '!'),
// overlapping in their columns (accents, broken bowls), the rings of '%',
// the strokes of '"'. Sorted by their left edge.
std::vector<InkPiece> join_by_geometry(std::vector<InkPiece> pieces, const LineMetrics &m);

// One character found by the search: its box in the line and the engine's
// candidates, best first (empty when the engine found nothing).
struct CutChar {
  orec_rect_t box{};
  std::vector<Candidate> candidates;
  int32_t score() const { return candidates.empty() ? 0 : candidates.front().score; }
};

// How wide letters are on a line, from the characters a first reading of
// it read with confidence: each letter's own usual width, and that of an n
// (n, h and u are about as wide in nearly every face) for letters not seen.
struct LetterWidths {
  std::array<int32_t, 128> usual{};  // 0: seen fewer than twice
  int32_t n_width = 0;               // 0: unknown
  // The widest a reading of `cp` may be on this line before it is taken
  // for two letters touching; 0 where the line tells nothing.
  int32_t widest(uint32_t cp) const;
};
LetterWidths letter_widths(const std::vector<CutChar> &chars);

// Score taken off a reading of `cp` as wide as `width`: none up to the
// widest the line allows it, then growing with the excess.
int32_t width_penalty(uint32_t cp, int32_t width, const LetterWidths &widths);

// The characters of the line, left to right. Each group of `groups` (from
// join_by_geometry) is a character, or several when it is wide and cutting
// it at thin columns scores better; neighbouring groups close together are
// tried as one character (broken strokes). The split that scores best,
// each character's score weighted by its width, wins. `count` candidates
// are kept per character. Throws Error on engine failures other than
// "no result".
std::vector<CutChar> cut_characters(const std::vector<InkPiece> &groups, const LineMetrics &m,
                                    GlyphRecognizer &recognizer, int32_t count);

// A piece's pixels ordered by column, so that a slice of its columns is
// walked alone (a wide group is read slice by slice many times over).
class PieceColumns {
 public:
  explicit PieceColumns(const InkPiece &piece);
  // The pixels of columns [from, to] (clipped to the piece).
  std::span<const std::pair<int32_t, int32_t>> slice(int32_t from, int32_t to) const;

 private:
  int32_t x0_ = 0;
  std::vector<std::pair<int32_t, int32_t>> pixels_;
  std::vector<size_t> starts_;  // each column's first pixel, then the end
};

// recognize_pieces over pieces ordered by column.
std::vector<Candidate> recognize_pieces(GlyphRecognizer &recognizer,
                                        const std::vector<const PieceColumns *> &pieces,
                                        const std::vector<std::pair<int32_t, int32_t>> &columns,
                                        int32_t count, orec_rect_t &box);

// Recognizes the pixels of the given pieces alone (other ink inside their
// box is left out), with the columns of each limited to [from, to]; `box`
// receives their ink box. Throws Error as cut_characters does.
std::vector<Candidate> recognize_pieces(GlyphRecognizer &recognizer,
                                        const std::vector<const InkPiece *> &pieces,
                                        const std::vector<std::pair<int32_t, int32_t>> &columns,
                                        int32_t count, orec_rect_t &box);

}  // namespace reading
