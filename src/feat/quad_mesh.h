// Four-direction quad-pattern mesh extractors (extractor type 0): a histogram
// of 2 x 2 boundary directions over an N x N mesh, N = 4 to 7, gathered on
// B = 2N - 1 bands each way, folded with tent weights and scaled by size.
#pragma once

#include <cstdint>

// Extractor entries (see ofeat_extractor_fn). `out` receives 4 N^2 int16_t
// values, direction-major: out[d N^2 + R N + C]. `work` is ignored. Return
// 0, or -1 (output untouched) when the rectangle is refused by the grid
// step: width 0 or less, or outside what the grid holds.
int ofeat_quad_mesh4(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *work) noexcept;
int ofeat_quad_mesh5(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *work) noexcept;
int ofeat_quad_mesh6(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *work) noexcept;
int ofeat_quad_mesh7(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *work) noexcept;

// Largest band count (N = 7).
inline constexpr int ofeat_max_bands = 13;

// Splits `count` consecutive positions into B = 2n - 1 bands from position
// 0: each gets count / B, and the first count mod B bands of the order
// n-1, n, n-2, n+1, ... get one more. Writes start[i] and the inclusive
// end[i] (start - 1 for an empty band). n is 4 to 7.
void ofeat_split_bands(int count, int n, int *start, int *end) noexcept;

// Folds B x B band cells (row band outer, four int16_t counts each) into the
// N x N mesh with weights 4 (own cell), 2 (edge neighbours) and 1 (diagonal
// neighbours) in wrapping 16-bit arithmetic, and writes the 4 n^2 values of
// `out` in direction-major order.
void ofeat_tent_weight(int n, const int16_t (*cells)[4], int16_t *out) noexcept;

// Scales the four direction planes of `out` (n^2 values each) by 3968 / W'
// (horizontal), 3968 / H' (vertical) and the integer square root of their
// product (both diagonals), keeping the low 16 bits. wp and hp are 1 or more.
void ofeat_scale_by_size(int n, int wp, int hp, int16_t *out) noexcept;
