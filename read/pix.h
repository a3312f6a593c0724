// Owners of the document-imaging library's objects and the conversions
// between its 1-bit images and the engine's Bitmap. The library is told once
// to keep quiet: the reading layer reports its own errors, naming the input.
#pragma once

#include <memory>

#include "read/bitmap.h"

struct Pix;
struct Boxa;
struct Pixa;

namespace reading {

struct PixDeleter {
  void operator()(Pix *p) const noexcept;
};
struct BoxaDeleter {
  void operator()(Boxa *b) const noexcept;
};
struct PixaDeleter {
  void operator()(Pixa *p) const noexcept;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;
using BoxaPtr = std::unique_ptr<Boxa, BoxaDeleter>;
using PixaPtr = std::unique_ptr<Pixa, PixaDeleter>;

// Takes ownership of what a library call made; a null result (the library
// fails only for want of memory on valid arguments) throws reading::Error
// "out of memory <doing>".
PixPtr checked_pix(Pix *p, const char *doing);

// Silences the library's messages on standard error; call before using it
// (cheap after the first call).
void quiet_imaging_library();

// A 1-bit image (set pixel = ink) from a Bitmap and back. Both throw
// reading::Error when memory runs out; to_bitmap refuses other depths.
PixPtr to_pix(const Bitmap &b);
Bitmap to_bitmap(Pix *pix);

// An 8-bit grey image without colour map at twice its size, by cubic
// (Catmull-Rom) interpolation, which keeps edges sharper than linear
// interpolation; the library has no such scaling. Throws reading::Error
// when memory runs out.
PixPtr scale_grey_2x_cubic(Pix *grey);

// An 8-bit grey image sharpened by an unsharp mask: each pixel moved
// `fract` of its difference from the mean of the (2 half + 1)-pixel square
// around it, pixels within `half` of the edge kept. The levels are those of
// the library's pixUnsharpMaskingGray (same rounding), from running sums.
// Half is 1 or 2; throws reading::Error otherwise or when memory runs out.
PixPtr unsharp_mask_grey(Pix *grey, int half, float fract);

// Sauvola's local threshold of an 8-bit grey image without colour map: a
// pixel is ink when darker than m * (1 - k * (1 - s / 128)), m and s the mean
// and standard deviation of the (2 half + 1)-pixel square around it, the
// image mirrored at its edges. The bits are those of the library's
// pixSauvolaBinarize (same rounding), from running sums over a few rows
// instead of whole-image tables. Needs 2 <= half and 2 half + 3 pixels on
// each side; throws reading::Error otherwise or when memory runs out.
PixPtr sauvola_binarize(Pix *grey, int half, float k);

// Whether some row of a 1-bit image holds a run of at least `length` set
// pixels; `length` must be at least 32 (whole words are scanned).
bool has_row_run(Pix *pix, int length);

// Whether some column of a 1-bit image holds a run of at least `length`
// set pixels.
bool has_column_run(Pix *pix, int length);

}  // namespace reading
