// Contour direction features of the gradient method: every contour of a
// cleaned 80 x 80 binary image is traced, each contour point gets one of 16
// directions, the directions are counted in a 13 x 13 grid, pooled to 8
// directions, blurred and sub-sampled to 7 x 7, compressed and projected to
// 128 values. All steps work on caller-given fixed-size arrays.
#pragma once

#include <cstdint>

// Geometry of the cleaned image: 80 x 80 pixels in rows of 200 bytes, ink in
// columns and rows 1..78, the rest a frame of zeros.
constexpr int32_t ograd_image_side = 80;
constexpr int32_t ograd_image_stride = 200;

// Capacity of the contour point lists (terminators included).
constexpr int32_t ograd_contour_capacity = 5000;

constexpr int32_t ograd_directions = 16;
constexpr int32_t ograd_cells = 13;
constexpr int32_t ograd_histogram_size = ograd_directions * ograd_cells * ograd_cells;  // 2704
constexpr int32_t ograd_planes = 8;
constexpr int32_t ograd_pooled_size = ograd_planes * ograd_cells * ograd_cells;  // 1352
constexpr int32_t ograd_blur_side = 7;
constexpr int32_t ograd_feature_size = ograd_planes * ograd_blur_side * ograd_blur_side;  // 392
constexpr int32_t ograd_projected_size = 128;

// The 5 x 5 blur kernel, rows dy and columns dx from -2 to +2.
inline constexpr double ograd_blur_kernel[5][5] = {
    {0.0, 0.0092, 0.0169, 0.0092, 0.0},
    {0.0092, 0.0573, 0.1054, 0.0573, 0.0092},
    {0.0169, 0.1054, 0.1939, 0.1054, 0.0169},
    {0.0092, 0.0573, 0.1054, 0.0573, 0.0092},
    {0.0, 0.0092, 0.0169, 0.0092, 0.0},
};

// Calls tap(cell, weight) for the taps of output (u, w) that lie inside the
// 13 x 13 cells, in the order of the blur's sums: dy, then dx. Always
// inlined, so that vector code calling it keeps its instruction set.
template <class Tap>
[[gnu::always_inline]] inline void ograd_blur_taps(int32_t u, int32_t w, Tap &&tap) {
  for (int32_t dy = -2; dy <= 2; ++dy) {
    const int32_t row = 2 * u + dy;
    if (row < 0 || row >= ograd_cells) continue;
    for (int32_t dx = -2; dx <= 2; ++dx) {
      const int32_t column = 2 * w + dx;
      if (column < 0 || column >= ograd_cells) continue;
      tap(row * ograd_cells + column, ograd_blur_kernel[dy + 2][dx + 2]);
    }
  }
}

// Traces every contour of `image` (rows of 200 bytes), marking pixels in
// place: 253 the start of the contour being traced, 3 a traced pixel, 2 an
// isolated pixel. Each contour is written to xs/ys as its points in tracing
// order, its start point once more, and a terminator (-1, -1). At most
// `capacity` entries are written: when a contour needs more, it is cut off
// with a terminator and tracing stops. Returns the number of entries.
int32_t ograd_trace_contours(uint8_t *image, int32_t *xs, int32_t *ys, int32_t capacity) noexcept;

// The direction code 0..15 of each list entry, or -1 for terminators, for
// the entry right before a terminator, and for a displacement that names no
// direction.
void ograd_contour_directions(const int32_t *xs, const int32_t *ys, int32_t count,
                              int32_t *codes) noexcept;

// The code of a displacement (dx right, dy down, each in -2..2); -1 for
// (0, 0) and for displacements outside that range.
int32_t ograd_direction_code(int32_t dx, int32_t dy) noexcept;

// Counts the coded entries in 16 x 13 x 13 cells, index
// (code x 13 + cell row) x 13 + cell column.
void ograd_direction_histogram(const int32_t *xs, const int32_t *ys, const int32_t *codes,
                               int32_t count, int32_t *histogram) noexcept;

// Pools 16 directions to 8 planes: plane k = h(2k - 1) + 2 h(2k) + h(2k + 1),
// directions taken modulo 16, in double precision rounded to float.
void ograd_pool_directions(const float *histogram, float *pooled) noexcept;

// The same from the counts of ograd_direction_histogram, which are never
// above the contour capacity: their sums are integers below 2^24, exact in
// 32-bit integers and in float, so the values are those of
// ograd_pool_directions over the counts as floats.
void ograd_pool_counts(const int32_t *histogram, float *pooled) noexcept;

// Blurs each pooled plane with the 5 x 5 kernel and keeps every second cell:
// 8 x 7 x 7 values, each the sum over dy, then dx, of the taps inside the
// plane.
void ograd_blur_decimate(const float *pooled, float *feature) noexcept;

// Replaces each of the 392 values by its square root.
void ograd_compress(float *feature) noexcept;

// out[i] = sum over n of matrix[i x 392 + n] x feature[n], for i in 0..127.
void ograd_project(const float *matrix, const float *feature, float *out) noexcept;
