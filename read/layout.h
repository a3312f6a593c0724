// Page layout: skew found and corrected, rules (long thin lines), pictures
// (large dense regions), a scanner's borders and specks left out, text lines
// found in reading order. Light letters on a dark bar are text like the
// rest; a ruled table is read row by row. Blocks come from recursive cuts
// along white space: a wide vertical gap splits columns (read left to
// right), a vertical gap clearly larger than the line spacing splits
// paragraphs (read top to bottom); within a block, lines are the bands where
// the middle halves of the characters lie. Small pieces (dots, accents,
// punctuation) join the nearest line, or are specks and dropped. The layout
// sees horizontal lines; vertical text is laid out by turning the page a
// quarter turn first (read/vertical_line.h), pages upside down or sideways
// are turned by the reader (read/reader.h).
#pragma once

#include "read/binarize.h"
#include "read/bitmap.h"
#include "read/image.h"
#include "read/page.h"

namespace reading {

struct LayoutOptions {
  bool deskew = true;
  double max_skew_degrees = 10;  // skew searched within +-this
  // The image is one text line: all its ink (rules and pictures left out,
  // specks kept for the line reader to judge) makes one TextLine.
  bool single_line = false;
  // The bitmap's pixels per pixel of the page as loaded (2: small grey text
  // binarized at twice its size); the least sizes of text, pictures and
  // rules grow with it, and PageLayout::scale takes it.
  int scale = 1;
};

// Skew of the text on a 1-bit page, in degrees, counter-clockwise positive
// (lines rising to the right); 0 when it cannot be told (too little text).
double estimate_skew(const Bitmap &page, double max_degrees = 10);

// The page turned by `degrees` counter-clockwise on a canvas large enough to
// hold all of it, white brought in at the corners.
Bitmap rotate_page(const Bitmap &page, double degrees);

// The box of the deskewed page at the input's scale that holds `box` of
// layout.binary (the same box unless layout.scale is 2).
orec_rect_t page_box(const PageLayout &layout, const orec_rect_t &box);

// A line read from a crop of layout.binary, its boxes (line, words,
// characters) brought to the deskewed page at the input's scale.
void to_page_scale(const PageLayout &layout, ReadLine &line);

// The box in the page as loaded that holds `box` of the deskewed page at the
// input's scale (page_box), for outputs in the input's coordinates; clipped
// to the page.
orec_rect_t input_box(const PageLayout &layout, const orec_rect_t &box);

// The lines of a binarized page. width/height, inverted and threshold of the
// result are left for the caller (analyze_page fills them).
PageLayout find_layout(const Bitmap &page, const LayoutOptions &options = {});

// Grey text smaller than this (the height of its taller pieces, in pixels)
// is laid out from a binarization at twice its size, unless the options say
// otherwise. Latin pieces are mostly letters of x-height, those of dense
// script whole characters: both sizes stand for an em of about 24 pixels.
constexpr int kUpsampleTextBelow = 18;
constexpr int kUpsampleDenseTextBelow = 22;

// Binarization and layout of one page image. A grey page's dark scanner
// border is made paper before thresholding; grey text of about 12 pixels
// is laid out at four times its size; a skewed 1-bit page is levelled as
// grey and thresholded again.
PageLayout analyze_page(const Image &image, const BinarizeOptions &binarize_options = {},
                        const LayoutOptions &layout_options = {});

}  // namespace reading
