// Size and rotation normalization by point sampling: a rectangle of the
// caller's bitmap becomes 62 x 62 samples (bytes 0 or 1) inside the blank
// frame of a 64 x 64 byte image.
#pragma once

#include <cstdint>

// first_row: the rectangle's first row (image + y * bytes_per_row); x: its
// left edge in pixels. Writes rows and columns 1..62 of `out` (64 x 64
// bytes) and leaves the frame as it is. rotation is 0, 90, 180 or 270; any
// other value writes one diagnostic line to standard error and returns -1
// without touching `out`. Also returns -1, silently and without touching
// `out`, when there is nothing to sample: first_row or out NULL, width or
// height below 1, or x below 0. Returns 0 on success. Reads only the pixels
// x..x + width - 1 of rows 0..height - 1; keeps no state (reentrant).
int ograd_normalize(const uint8_t *first_row, int bytes_per_row, int height, int x, int width,
                    uint8_t *out, int rotation) noexcept;
