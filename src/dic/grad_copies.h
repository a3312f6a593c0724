// Working copies of a gradient dictionary, laid out for the recognition
// kernels. They are made once, when the dictionary is loaded, and every
// recognizer over it reads them in place: the projection by columns, and
// each class's eigenvectors by component.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/owner.h"

// The projection by columns: columns[n x 128 + i] is row i, column n of the
// 128 x 392 matrix, and kept[n] is 1 where column n holds a value that is not
// finite (such a column is never left out of a sum; see
// ograd_project_columns_plain).
void odic_grad_projection_columns(const float *matrix, float *columns, uint8_t *kept) noexcept;

// The eigenvectors of one class by component: out[i x 20 + e] is component
// i of eigenvector e of the class record `record` (odic_grad_eigen_values
// floats a class).
constexpr size_t odic_grad_eigen_values = 128 * 20;
void odic_grad_eigen_by_component(const uint8_t *record, float *out) noexcept;

// Makes both copies of the 128 x 392 `projection` and the `classes` class
// records. False, with the three arrays empty, when memory is exhausted.
bool odic_grad_make_copies(const float *projection, const uint8_t *records, size_t classes,
                           tw::Array<float> &columns, tw::Array<uint8_t> &kept,
                           tw::Array<float> &eigen) noexcept;
