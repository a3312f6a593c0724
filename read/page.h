// What the stages of the reading layer hand each other: the layout of a page
// (its text lines as 1-bit crops, in reading order) and what was read (pages,
// blocks, lines, words, characters with boxes, scores and alternatives).
// Boxes are in pixels of the page as it was loaded, before deskewing, except
// where a field says otherwise.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "read/bitmap.h"
#include "read/engine.h"

namespace reading {

// ---- Layout (image input, binarization, layout) --------------------------

// One text line found on a page: a crop of the binarized, deskewed page that
// holds the line's ink and nothing of its neighbours (specks, rules and
// pictures left out).
struct TextLine {
  Bitmap bits;            // the crop, ink set
  orec_rect_t box{};      // where the crop lies in the deskewed page
  int32_t block = 0;      // text block (column, paragraph) in reading order
};

struct PageLayout {
  int32_t width = 0, height = 0;  // of the page as loaded
  double skew_degrees = 0;        // estimated skew, corrected before cutting lines
  // Degrees the input was turned clockwise before everything else (0, 90,
  // 180, 270): a page found sideways or upside down; the other fields
  // describe the turned page.
  int32_t rotation = 0;
  bool inverted = false;          // light text on dark found (or asked) and turned
  bool vertical = false;          // lines are columns (read top to bottom, right to left)
  int32_t threshold = -1;         // global threshold used, -1 for local or 1-bit input
  Bitmap binary;                  // the binarized, deskewed page (for the overlay)
  // The binarized page's pixels per pixel of the page as loaded, along each
  // side (small grey text is thresholded at twice its size); TextLine boxes
  // are in the binarized page's pixels.
  int32_t scale = 1;
  double text_height = 0;  // typical height of a character piece in `binary` (0: none found)
  std::vector<TextLine> lines;    // in reading order
  // Why there are no lines, for the user's message: "the image has no
  // contrast", "no ink", "only specks, rules or pictures"; empty otherwise.
  std::string empty_reason;
};

// ---- What was read (lines, context, outputs) ------------------------------

// One character: its box in the deskewed page, the alternatives best first
// (each character once) and the text shown for it: the best candidate's
// UTF-8, or U+FFFD when it was rejected (score below the threshold).
struct ReadChar {
  orec_rect_t box{};
  std::vector<Candidate> candidates;
  std::string text;
  uint16_t score = 0;  // the shown candidate's score, 0 when rejected
  bool rejected = false;
};

struct ReadWord {
  orec_rect_t box{};
  std::vector<ReadChar> chars;
  std::string text() const;
  uint16_t score() const;  // lowest character score
};

struct ReadLine {
  orec_rect_t box{};
  std::vector<ReadWord> words;
  std::string text() const;  // words joined by one space
};

struct ReadBlock {
  orec_rect_t box{};
  std::vector<ReadLine> lines;
};

struct ReadPage {
  int32_t number = 1;  // counted from 1 (multi-page TIFF)
  int32_t width = 0, height = 0;
  double skew_degrees = 0;
  int32_t rotation = 0;  // as PageLayout::rotation; width, height and boxes are of the turned page
  std::vector<ReadBlock> blocks;
};

struct Document {
  std::string source;  // the path as given, "-" for standard input
  std::vector<ReadPage> pages;
};

// The smallest box holding both; an empty box (width or height 0) adds
// nothing.
orec_rect_t union_box(const orec_rect_t &a, const orec_rect_t &b);

// The mean score of the characters of these lines; 0 where they hold none.
double mean_char_score(std::span<const ReadLine> lines);

}  // namespace reading
