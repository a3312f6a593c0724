// The kernels of the sixteen-direction gradient extractor: plain ones and
// vector ones compiled for every instruction set the SIMD library supports;
// the best one that this processor runs is chosen once.
#pragma once

#include <cstdint>

// Columns of a horizontally blurred row (ofeat_grad16_row_stride) and of the
// padded rows and results of the per-point kernel.
inline constexpr int ofeat_grad16_blur_columns = 104;
inline constexpr int ofeat_grad16_point_columns = 128;

// The boundary tangents of the first octant (tan of pi/32, 3pi/32, 5pi/32,
// 7pi/32) and the band around them, relative to the larger gradient
// component, inside which the angle itself decides.
inline constexpr double ofeat_grad16_boundary_tan[4] = {0.09849140335716425, 0.3033466836073424,
                                                        0.5345111359507916, 0.8206787908286602};
inline constexpr double ofeat_grad16_near_band = 2e-5;

// Two rows of the vertical blur: out0[c] = sum over t < n of w0[t] *
// source[t][c] for the 104 source columns c, out1 likewise with w1, the
// sums kept in double precision and stored in single precision; only the
// first 100 columns are stored (the rows of the blurred plane).
typedef void (*ofeat_grad16_blur_pair_fn)(const double *const *source, const double *w0,
                                          const double *w1, int n, float *out0, float *out1);

// The points of one row of the blurred plane. lower and upper are the plane
// rows r and r + 1, each readable for 128 floats (values past column 99 are
// read but have no effect on the results kept); column_base[c] is the
// histogram offset of column c's cell column (128 floats). For c < 99, with
// D1 = upper[c + 1] - lower[c] and D2 = lower[c + 1] - upper[c] in double
// precision: magnitude[c] = sqrt(D1^2 + D2^2) in single precision (stored
// as a double), and offset[c] = 11 * sub-direction + column_base[c], or -1
// when the gradient lies within (about) the band of a boundary: the caller
// decides those. Returns 0 when no offset is -1 (nonzero may also mean one
// past column 98 is).
typedef int (*ofeat_grad16_point_row_fn)(const float *lower, const float *upper,
                                         const float *column_base, double *magnitude,
                                         int32_t *offset);

// The weights of the 5 x 5 cells around an output position of the mesh.
inline constexpr float ofeat_grad16_mesh_weight[5][5] = {
    {0.0f, 0.0092f, 0.0169f, 0.0092f, 0.0f},
    {0.0092f, 0.0573f, 0.1054f, 0.0573f, 0.0092f},
    {0.0169f, 0.1054f, 0.1939f, 0.1054f, 0.0169f},
    {0.0092f, 0.0573f, 0.1054f, 0.0573f, 0.0092f},
    {0.0f, 0.0092f, 0.0169f, 0.0092f, 0.0f},
};

// The folded directions by cell: grid[(gy * 15 + gx) * 16 + k] is direction
// k of cell (gy - 2, gx - 2), inside a border of two zero cells, and 16
// doubles of padding follow the 15 x 15 cells.
inline constexpr int ofeat_grad16_grid_side = 15;
inline constexpr int ofeat_grad16_grid_size = ofeat_grad16_grid_side * ofeat_grad16_grid_side * 16 + 16;

// The 576 output values (ofeat_weighted_subsample) from the grid, each
// direction in its own lane: every sum adds its 25 products, multiplied and
// added separately, in the order of the plain routine.
typedef void (*ofeat_grad16_subsample_fn)(const double *grid, float *out);

struct ofeat_grad16_kernels {
  ofeat_grad16_blur_pair_fn blur_pair;
  ofeat_grad16_point_row_fn point_row;
  ofeat_grad16_subsample_fn subsample;
};

// The kernels the extractor uses: the best target's for this processor
// (found on the first call; thread-safe), unless a test has forced another
// choice (tw::simd_force).
const ofeat_grad16_kernels &ofeat_grad16_best_kernels() noexcept;

// The plain kernels (grad16_plain.cpp): scalar code doing what every target
// does, value by value, the reference of the per-target tests.
const ofeat_grad16_kernels &ofeat_grad16_plain_kernels() noexcept;

// Number of compiled targets this processor runs (best first), the name of
// target `index` ("plain" for an index out of range), and its kernels (the
// plain ones for an index out of range, e.g. -1).
int ofeat_grad16_target_count() noexcept;
const char *ofeat_grad16_target_name(int index) noexcept;
const ofeat_grad16_kernels &ofeat_grad16_kernels_target(int index) noexcept;
