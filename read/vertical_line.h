// Vertical Japanese and Chinese text: columns of square cells read top to
// bottom, the columns right to left. A page is laid out turned a quarter
// counter-clockwise, where its columns are rows in reading order for the
// horizontal layout; each column is then read upright, as printed, with the
// turned forms of brackets, dashes and the long vowel mark taken back.
#pragma once

#include <vector>

#include "read/binarize.h"
#include "read/bitmap.h"
#include "read/context.h"
#include "read/engine.h"
#include "read/image.h"
#include "read/layout.h"
#include "read/line_reader.h"
#include "read/page.h"

namespace reading {

enum class TextDirection {
  automatic,   // vertical where dense script runs so, otherwise horizontal
  horizontal,  // lines left to right, top to bottom
  vertical,    // columns top to bottom, right to left
};

// The bitmap turned a quarter clockwise, or counter-clockwise.
Bitmap turn_quarter(const Bitmap &bits, bool clockwise);

// Whether the text of a binarized page or line runs top to bottom: an
// image much taller than wide holds one column, and on a page the white
// between columns crosses it top to bottom (each direction measured after
// its own skew correction) where the white between lines would cross it
// left to right.
bool runs_vertically(const Bitmap &page);

// Binarization and layout of a page of columns: its TextLines are the
// columns (upright crops, boxes in the deskewed page as for horizontal
// text), right to left, and `vertical` is set.
PageLayout analyze_vertical_page(const Image &image, const BinarizeOptions &binarize_options = {},
                                 const LayoutOptions &layout_options = {});

// The layout of a page in the given direction. Automatic chooses vertical
// for dense script only (binarize_options.dense_script), by runs_vertically.
PageLayout analyze_page_in_direction(const Image &image, TextDirection direction,
                                     const BinarizeOptions &binarize_options = {},
                                     const LayoutOptions &layout_options = {});

// Whether a cell far from square holds a turned form (a bracket, dash or
// the long vowel mark), given its readings upright and turned back: the
// turned one's first, or one close behind a box drawing or sign that it
// reads as, scoring as well as the upright reading, or nearly where that is
// a sign or Latin letter. If so, that form is put first in `turned` (the
// kanji one as the long vowel mark).
bool take_turned_form(const std::vector<Candidate> &upright, std::vector<Candidate> &turned);

// The character of a cell read upright in a column: as in a line, readings
// in other scripts give way to close kana and ideographs (also for cells read
// turned back); brackets, which a column holds turned, give way to the kana
// or ideograph they look like upright (く 〈) where that scores nearly as well.
uint32_t upright_in_column(const std::vector<Candidate> &candidates);

// The characters of one column, top to bottom. Throws Error for engine
// failures other than a rectangle without a result.
std::vector<LineChar> read_vertical_chars(GlyphRecognizer &recognizer, const Bitmap &column);

// The column's characters in page coordinates, as one line of words.
ReadLine read_vertical_line(const TextLine &column, GlyphRecognizer &recognizer, const LineReadOptions &options);

}  // namespace reading
