// Wide-kernel four-direction quad-pattern mesh extractors (extractor type
// 1): the pipeline of the type-0 meshes with a folding kernel that reaches
// two bands away and a size scaling with multipliers divided by ten.
#pragma once

#include <cstdint>

// Extractor entries (see ofeat_extractor_fn). `out` receives 4 N^2 int16_t
// values, direction-major: out[d N^2 + R N + C]. `work` is ignored. Return
// 0, or -1 (output untouched) when the rectangle is refused by the grid
// step: width 0 or less, or outside what the grid holds.
int ofeat_quad_wide4(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *work) noexcept;
int ofeat_quad_wide5(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *work) noexcept;
int ofeat_quad_wide6(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *work) noexcept;
int ofeat_quad_wide7(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *work) noexcept;

// Folds B x B band cells (B = 2n - 1, row band outer, four int16_t counts
// each) into the n x n mesh: mesh cell (R, C) sums the counts around band
// cell (2R, 2C) with weights 19 (itself), 11 (edge neighbours), 6 (diagonal
// neighbours), 2 (two bands along a row or column) and 1 (a knight's move
// away), leaving out bands outside the grid, in wrapping 16-bit arithmetic.
// Writes the 4 n^2 values of `out` in direction-major order.
void ofeat_wide_weight(int n, const int16_t (*cells)[4], int16_t *out) noexcept;

// Scales the four direction planes of `out` like ofeat_scale_by_size, with
// each multiplier divided by ten (truncated) first; the square root is taken
// of the undivided product. wp and hp are 1 or more.
void ofeat_scale_by_size_tenth(int n, int wp, int hp, int16_t *out) noexcept;
