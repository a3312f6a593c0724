// Page layout: skew found and corrected, rules (long thin lines), pictures
// (large dense regions) and specks left out, text lines found in reading
// order. Blocks come from recursive cuts along white space: a wide vertical
// gap splits columns (read left to right), a vertical gap clearly larger than
// the line spacing splits paragraphs (read top to bottom); within a block,
// lines are the bands where the middle halves of the characters lie. Small
// pieces (dots, accents, punctuation) join the nearest line, or are specks
// and dropped. Horizontal text only: vertical Japanese text is not laid out
// in columns of characters.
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
};

// Skew of the text on a 1-bit page, in degrees, counter-clockwise positive
// (lines rising to the right); 0 when it cannot be told (too little text).
double estimate_skew(const Bitmap &page, double max_degrees = 10);

// The page turned by `degrees` counter-clockwise on a canvas large enough to
// hold all of it, white brought in at the corners.
Bitmap rotate_page(const Bitmap &page, double degrees);

// The box in the page as loaded that holds `box` of the deskewed page
// (layout.binary), for outputs in the input's coordinates; clipped to the
// page.
orec_rect_t input_box(const PageLayout &layout, const orec_rect_t &box);

// The lines of a binarized page. width/height, inverted and threshold of the
// result are left for the caller (analyze_page fills them).
PageLayout find_layout(const Bitmap &page, const LayoutOptions &options = {});

// Binarization and layout of one page image.
PageLayout analyze_page(const Image &image, const BinarizeOptions &binarize_options = {},
                        const LayoutOptions &layout_options = {});

}  // namespace reading
