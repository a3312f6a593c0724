// The vector kernels of the floating-point methods, compiled for every
// instruction set the SIMD library supports. Gradient method: the line
// density map, the blur of the pooled planes, the projection of the feature,
// the linear scores and the eigenvector products of the quadratic distance,
// where each lane holds one output and
// adds its terms in the plain order, so every target returns exactly what
// the plain routines return. Method
// '#': double-precision estimates of its sums, in any order, which the
// distance only uses where their error bound decides the stored value.
#pragma once

#include <cstddef>
#include <cstdint>

// Eigenpairs per class.
constexpr int32_t ograd_eigenpairs = 20;

// out[i] = sum over n of matrix[i x 392 + n] x feature[n], each sum in the
// order of n, exactly as ograd_project, from the matrix by columns and its
// kept columns (odic_grad_projection_columns): the terms of a
// zero feature are left out unless kept[n] says its column is not finite
// (a finite product with zero is a zero, which does not change a sum that
// starts at +0 and so is never -0).
using ograd_project_fn = void (*)(const float *columns, const uint8_t *kept, const float *feature,
                                  float *out);
void ograd_project_columns_plain(const float *columns, const uint8_t *kept, const float *feature,
                                 float *out) noexcept;

// For each class k < count: dots[k x 20 + e] = the sum over i < 128 of
// vectors[k][i x 20 + e] x diffs[k x 128 + i] in double precision and in
// the order of i, for e < ograd_eigenpairs. vectors[k] are a class's
// eigenvectors by component (odic_grad_set_eigenvector).
using ograd_eigen_dots_fn = void (*)(int32_t count, const float *const *vectors, const double *diffs,
                                     double *dots);

// With d_i = x_i - m_i over i < P: *s = sum of d_i^2, and for each axis
// k < B (axis k's component i at k x P + i) v[k] = sum of d_i a_ki, in
// double precision and in any order.
using orec_log_sums_fn = void (*)(const float *x, const float *m, const float *axes, int32_t B,
                                  int32_t P, double *s, double *v);

// The blur and sub-sampling of the pooled gradient planes
// (ograd_blur_decimate).
using ograd_blur_decimate_fn = void (*)(const float *pooled, float *feature);

// The linear scores of the preselection 'C': for each class k < count,
// scores[k] = first[k] + the products feature[i] x means[k x stride + i]
// over i < 128, added one by one in the order of i in double precision.
using ograd_class_scores_fn = void (*)(const float *means, ptrdiff_t stride, int32_t count,
                                       const double *first, const float *feature, double *scores);
void ograd_class_scores_plain(const float *means, ptrdiff_t stride, int32_t count,
                              const double *first, const float *feature, double *scores) noexcept;

// The line-density map from the horizontal and vertical spacings h and v
// (never negative) of `count` points: density[i] = the larger of 64 / h[i]
// and 64 / v[i] in double precision, rounded to float, where
// h[i] + v[i] < 6 x 64, else 0.
using ograd_density_fn = void (*)(const float *h, const float *v, int32_t count, float *density);
void ograd_density_plain(const float *h, const float *v, int32_t count, float *density) noexcept;

struct orec_float_kernels {
  ograd_project_fn project;
  ograd_eigen_dots_fn eigen_dots;
  orec_log_sums_fn log_sums;
  ograd_blur_decimate_fn blur_decimate;
  ograd_class_scores_fn class_scores;
  ograd_density_fn density;
};

void ograd_eigen_dots_plain(int32_t count, const float *const *vectors, const double *diffs,
                            double *dots) noexcept;
void orec_log_sums_plain(const float *x, const float *m, const float *axes, int32_t B, int32_t P,
                         double *s, double *v) noexcept;

// Number of compiled targets this processor runs (best first), and the name
// of target `index` ("plain" for any index out of range).
int orec_float_target_count() noexcept;
const char *orec_float_target_name(int index) noexcept;

// The kernels of target `index`; the plain routines for any other index
// (e.g. -1).
const orec_float_kernels &orec_float_kernels_target(int index) noexcept;

// The kernels recognition uses: the best target's unless a test has forced
// another choice (tw::simd_force).
const orec_float_kernels &orec_float_kernels_current() noexcept;
