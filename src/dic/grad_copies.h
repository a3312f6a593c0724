// The layouts in which a gradient dictionary keeps its projection and its
// eigenvectors for the recognition kernels. The reader writes the file's
// values straight into them, so the dictionary holds each value once, and
// every recognizer over it reads them in place.
#pragma once

#include <cstddef>
#include <cstdint>

// The projection by columns: columns[n x 128 + i] is row i, column n of the
// 128 x 392 matrix. odic_grad_set_row puts row i, 392 values, in place;
// once every row is in, odic_grad_mark_kept sets kept[n] to 1 where column n
// holds a value that is not finite (such a column is never left out of a
// sum; see ograd_project_columns_plain), 0 elsewhere.
void odic_grad_set_row(float *columns, int32_t i, const float *row) noexcept;
void odic_grad_mark_kept(const float *columns, uint8_t *kept) noexcept;

// Both steps over a whole row-major 128 x 392 `matrix`.
void odic_grad_projection_columns(const float *matrix, float *columns, uint8_t *kept) noexcept;

// The eigenvectors of one class by component: out[i x 20 + e] is component
// i of eigenvector e (odic_grad_eigen_values floats a class).
// odic_grad_set_eigenvector puts eigenvector e, 128 values, in place.
constexpr size_t odic_grad_eigen_values = 128 * 20;
void odic_grad_set_eigenvector(float *out, int32_t e, const float *vector) noexcept;
