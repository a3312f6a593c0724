// The sixteen-direction gradient extractor (extractor type 2): the rectangle
// resampled to 99 x 99 pixels, blurred with a 41 x 41 binomial kernel, and
// the strength of its gradient gathered over 16 directions on a 6 x 6 mesh.
#pragma once

#include <cstdint>

// Size of the work area that the extractor needs (and ofeat_select reports).
inline constexpr int ofeat_grad16_work_size = 622345;

// Largest rectangle side the extractor takes.
inline constexpr int ofeat_grad16_max_side = 266;

// Side of the normalized image and of the blurred plane around it.
inline constexpr int ofeat_grad16_norm = 99;
inline constexpr int ofeat_grad16_plane = 100;

// Scratch of the blur: 99 rows of the horizontal pass, padded to whole
// blocks of eight columns.
inline constexpr int ofeat_grad16_row_stride = 104;
inline constexpr int ofeat_grad16_blur_scratch = ofeat_grad16_norm * ofeat_grad16_row_stride;

// Extractor entry (see ofeat_extractor_fn). `out` receives 576 floats,
// out[k * 36 + oy * 6 + ox] for direction k (0: ink above, 4: to the right,
// 8: below, 12: to the left), mesh row oy (0 at the rectangle's bottom) and
// column ox. `work` is a block of ofeat_grad16_work_size bytes, any
// alignment; its contents need not be initialized and do not carry over.
// Returns 0 (576 zeros when the resampled image has 10 black pixels or
// fewer), or -1 with the output untouched when work is NULL, the width or
// height is 0 or less or above 266, or x is negative.
int ofeat_grad16(const uint8_t *row0, int bytes_per_row, int height, int x, int width, void *out,
                 void *work) noexcept;

// ---- The steps, in order (exposed for tests) ------------------------------

// Unpacks the rectangle into `bytes` (width bytes a row, 0 white, 1 black)
// with its rows in reverse order, so that row 0 is the rectangle's bottom
// row. Reads only the bytes that hold the rectangle's pixels.
void ofeat_copy_bytes(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                      uint8_t *bytes) noexcept;

// Resamples the width x height byte image to 99 x 99 bytes by area: an
// output pixel is 1 when at least half of its footprint is black. Returns
// the number of black output pixels. width and height are 1 to 266.
int ofeat_resample_area(const uint8_t *bytes, int width, int height, uint8_t *norm) noexcept;

// Blurs the 99 x 99 image with the separable binomial kernel C(40, i) / 2^40
// each way (the effect of 40 passes of 2 x 2 averaging): plane[r][c] for
// 1 <= r, c <= 98 is the blurred value centred at pixel (r, c), pixels
// outside the image taken as white; the outer ring of the 100 x 100 plane is
// 0. `rows` is scratch of ofeat_grad16_blur_scratch doubles.
void ofeat_binomial_blur(const uint8_t *norm, double *rows, float *plane) noexcept;

// Sub-direction 0..31 of the gradient (d1 toward the upper right, d2
// toward the lower right): sub-direction s is centred on the angle
// atan2(d2, d1) + pi/2 = pi/4 + s pi/16, the upper boundary of each interval
// belonging to it. The result is that of the single-precision angle; a zero
// gradient, which adds nothing, gives 4.
int ofeat_sub_direction(double d1, double d2) noexcept;

// Gradient strength of every point of the 99 x 99 points of the blurred
// plane, added into hist[s * 121 + cy * 11 + cx] for its sub-direction s and
// its cell (9 x 9 points each). hist has 32 x 121 floats.
void ofeat_cell_histogram(const float *plane, float *hist) noexcept;

// dirs[k * 121 + cell] = the 1, 4, 6, 4, 1 weighted sum of the sub-directions
// 2k - 2 .. 2k + 2 (modulo 32) of hist.
void ofeat_fold_directions(const float *hist, float *dirs) noexcept;

// The 576 output values: square roots of the 5 x 5 weighted sums of dirs
// around the even cells 0, 2, ..., 10, cells outside the 11 x 11 left out.
void ofeat_weighted_subsample(const float *dirs, float *out) noexcept;
