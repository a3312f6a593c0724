// A second threshold for a grey line read poorly. The page's threshold,
// chosen for the whole page, drops the hairlines of high-contrast faces
// (an o falls apart into brackets, an n into i's); such a line is
// thresholded again from the grey pixels of its own box at darker-keeping
// levels (more ink), fixed ones and the one splitting the line's own ink
// from its paper (uneven light), read again, and the reading the engine
// scores clearly better is kept. Lines of 1-bit pages, of pages thresholded locally, and
// of pages turned or inverted are left.
#pragma once

#include <functional>
#include <optional>

#include "read/bitmap.h"
#include "read/image.h"
#include "read/page.h"

namespace reading {

// Whether the image has grey levels to threshold again under one level,
// and the lines of `layout` lie over its pixels (doubled, deskewed).
bool can_rethreshold(const Image &image, const PageLayout &layout);

// The ink of `line` at `level` (a pixel darker than it is ink) from the grey
// pixels under its box, doubled as the layout was; only the pieces that
// touch the line's own ink are kept, so a neighbour's ascenders reaching
// into the box stay out. Empty when nothing is left.
Bitmap line_at_level(const Image &image, const PageLayout &layout, const TextLine &line, int level);

// Whether a first reading is poor enough to try again: a low mean
// character score (a rejected character counts 0).
bool reads_poorly(const ReadLine &read);

// How well a reading of a line scores: its characters' scores weighted
// by their widths, less a cost for each character. A letter broken into
// narrow pieces the engine reads with confidence (an n as "ii", an o as
// "()") no longer beats the whole letter read a little less surely.
double reading_value(const ReadLine &read);

// `first`, or the reading of the line at a darker-keeping level when the
// engine scores its characters better by a margin, or, where it reads
// clearly fewer characters (broken letters whole again), when its value
// (above) is better by that margin. `read` reads a TextLine.
ReadLine reread_darker(const Image &image, const PageLayout &layout, const TextLine &line, ReadLine first,
                       const std::function<ReadLine(const TextLine &)> &read);

}  // namespace reading
