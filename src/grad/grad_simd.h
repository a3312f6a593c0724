// The vector kernels of the gradient method, compiled for every instruction
// set the SIMD library supports: the projection of the feature and the
// eigenvector products of the quadratic distance. Each lane holds one
// output and adds its products in the plain order, so every target returns
// exactly what the plain routines return.
#pragma once

#include <cstdint>

// Eigenpairs per class and the floats from one eigenvector to the next in a
// class record (each vector follows its 8-byte eigenvalue).
constexpr int32_t ograd_eigenpairs = 20;
constexpr int32_t ograd_eigen_stride = 130;

// out[i] = sum over n of matrix[i x 392 + n] x feature[n] (ograd_project).
using ograd_project_fn = void (*)(const float *matrix, const float *feature, float *out);

// dots[e] = sum over i < 128 of vectors[e x ograd_eigen_stride + i] x diff[i]
// in double precision, for e < ograd_eigenpairs.
using ograd_eigen_dots_fn = void (*)(const float *vectors, const double *diff, double *dots);

struct ograd_kernels {
  ograd_project_fn project;
  ograd_eigen_dots_fn eigen_dots;
};

void ograd_eigen_dots_plain(const float *vectors, const double *diff, double *dots) noexcept;

// Number of compiled targets this processor runs (best first), and the name
// of target `index` ("plain" for any index out of range).
int ograd_simd_target_count() noexcept;
const char *ograd_simd_target_name(int index) noexcept;

// The kernels of target `index`; the plain routines for any other index
// (e.g. -1).
const ograd_kernels &ograd_kernels_target(int index) noexcept;

// The kernels recognition uses: the best target's unless a test has forced
// another with ograd_force_target (-1 for the plain routines).
const ograd_kernels &ograd_kernels_current() noexcept;
void ograd_force_target(int index) noexcept;
