// Four-direction quad-pattern mesh extractors (extractor type 0): a histogram
// of 2 x 2 boundary directions over an N x N mesh, N = 4 to 7, gathered on
// B = 2N - 1 bands each way, folded with tent weights and scaled by size.
#pragma once

#include <cstdint>
#include <cstring>

#include "feat/quad_grid.h"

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

// The folding both families share: mesh cell (R, C) sums the counts of band
// cell (2R + u, 2C + v) times Kernel[u + 2][v + 2] for u and v -2..2, bands
// outside the grid left out, in wrapping 16-bit arithmetic, into the 4 n^2
// values of `out` in direction-major order. The kernel is a template
// argument so that its taps unroll and its zero taps vanish.
using ofeat_fold_kernel = uint32_t[5][5];
template <const ofeat_fold_kernel &Kernel>
void ofeat_fold_cells(int n, const int16_t (*cells)[4], int16_t *out) noexcept {
  const int bands = 2 * n - 1;
  // The band columns of each band row split into the even ones (2c, which a
  // mesh column c takes at offsets -2, 0 and 2) and the odd ones (2c + 1,
  // at offsets -1 and 1), as 16-bit lanes (lane 4c + d: direction d) inside
  // a zero border, with two zero rows above and below. Mesh column c then
  // takes lanes 4c .. 4c + 3 of the sum of the taps' rows moved 0, 4 or 8
  // lanes, one loop over every lane, which the compiler turns into vector
  // code. The sums wrap at 16 bits like the result, so 16-bit lanes give it
  // exactly.
  constexpr int margin = 2, max_rows = ofeat_max_bands + 2 * margin;
  constexpr int mesh_lanes = 4 * 7;             // n <= 7
  constexpr int row_lanes = mesh_lanes + 4 * 2;  // a zero cell each side
  const int rows = bands + 2 * margin;
  uint16_t even[max_rows][row_lanes], odd[max_rows][row_lanes];
  std::memset(even, 0, sizeof(even[0]) * static_cast<size_t>(rows));
  std::memset(odd, 0, sizeof(odd[0]) * static_cast<size_t>(rows));
  for (int j = 0; j < bands; ++j)
    for (int i = 0; i < bands; ++i)
      std::memcpy(&(i % 2 == 0 ? even : odd)[j + margin][4 * (i / 2 + 1)], cells[j * bands + i],
                  sizeof(cells[0]));
  const int plane = n * n;
  for (int r = 0; r < n; ++r) {
    uint16_t sum[mesh_lanes] = {};
    for (int u = -2; u <= 2; ++u) {
      const int row = 2 * r + margin + u;
      for (int v = -2; v <= 2; ++v) {
        const auto weight = static_cast<uint16_t>(Kernel[u + 2][v + 2]);
        if (weight == 0) continue;
        // Band column 2c + v: even column c + v / 2, or odd column c + (v - 1) / 2.
        const uint16_t *tap = v % 2 == 0 ? &even[row][4 * (v / 2 + 1)] : &odd[row][4 * ((v + 1) / 2)];
        for (int e = 0; e < mesh_lanes; ++e) sum[e] = static_cast<uint16_t>(sum[e] + weight * tap[e]);
      }
    }
    for (int c = 0; c < n; ++c)
      for (int d = 0; d < 4; ++d) out[d * plane + r * n + c] = static_cast<int16_t>(sum[4 * c + d]);
  }
}

// Scales the four direction planes of `out` (n^2 values each) by 3968 / W'
// (horizontal), 3968 / H' (vertical) and the integer square root of their
// product (both diagonals), keeping the low 16 bits. wp and hp are 1 or more.
void ofeat_scale_by_size(int n, int wp, int hp, int16_t *out) noexcept;

// The size multipliers of the four direction planes used above: 3968 / W',
// the truncated square root of their product, 3968 / H', the root again.
void ofeat_size_multipliers(int wp, int hp, uint32_t mult[4]) noexcept;

// Multiplies every value of direction plane d (n^2 values) by mult[d],
// keeping the low 16 bits of each product as a signed value.
void ofeat_scale_planes(int n, const uint32_t mult[4], int16_t *out) noexcept;

// The pipeline that both quad-mesh families share: the padded pixel grid
// (as bit rows),
// the band split each way, the counting of every band cell, and then the
// family's own folding into the output vector and size scaling. Returns -1
// (output untouched) when the grid step refuses the rectangle, else 0.
using ofeat_fold_fn = void (*)(int n, const int16_t (*cells)[4], int16_t *out) noexcept;
using ofeat_scale_fn = void (*)(int n, int wp, int hp, int16_t *out) noexcept;
template <int N, ofeat_fold_fn Fold, ofeat_scale_fn Scale>
int ofeat_quad_pipeline(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                        void *out) noexcept {
  constexpr int bands = 2 * N - 1;
  // Only the rows in use are written by the grid step.
  ofeat_bit_row rows[ofeat_grid_side];
  int wp = width, hp = height;
  if (ofeat_unpack_bits_rect(rows, row0, bytes_per_row, &hp, x, &wp) != 0) return -1;

  int col_start[bands], col_end[bands], row_start[bands], row_end[bands];
  ofeat_split_bands(wp + 1, N, col_start, col_end);
  ofeat_split_bands(hp + 1, N, row_start, row_end);

  // Every window lies in exactly one band cell; all are counted in one pass.
  int16_t cells[bands * bands][4];
  ofeat_count_bands_bits(rows, bands, col_start, col_end, row_start, row_end, cells);

  auto *vec = static_cast<int16_t *>(out);
  Fold(N, cells, vec);
  Scale(N, wp, hp, vec);
  return 0;
}
