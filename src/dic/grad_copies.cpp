/*
 * Scatters projection rows and eigenvectors into interleaved float arrays, and flags the
 * projection columns holding non-finite values once all rows are stored.
 */
#include "dic/grad_copies.h"

#include <cmath>

#include "dic/grad_reader.h"

// The header writes this size as plain numbers; a changed dimension stops the build here.
static_assert(odic_grad_eigen_values == size_t{odic_grad_projected} * odic_grad_eigenpairs);

void odic_grad_set_row(float *columns, int32_t i, const float *row) noexcept {
  // Row 2, column 3 lands at 3 x 128 + 2 = 386.
  for (int32_t n = 0; n < odic_grad_feature; ++n)
    columns[static_cast<size_t>(n) * odic_grad_projected + static_cast<size_t>(i)] = row[n];
}

void odic_grad_mark_kept(const float *columns, uint8_t *kept) noexcept {
  for (int32_t n = 0; n < odic_grad_feature; ++n) {
    const float *column = columns + static_cast<size_t>(n) * odic_grad_projected;
    bool finite = true;
    for (int32_t i = 0; i < odic_grad_projected; ++i) finite = finite && std::isfinite(column[i]);
    // Zero times infinity or NaN is NaN, so skipping such a column even for a zero input would
    // change the sum.
    kept[n] = finite ? 0 : 1;
  }
}

void odic_grad_projection_columns(const float *matrix, float *columns, uint8_t *kept) noexcept {
  for (int32_t i = 0; i < odic_grad_projected; ++i)
    odic_grad_set_row(columns, i, matrix + static_cast<size_t>(i) * odic_grad_feature);
  odic_grad_mark_kept(columns, kept);
}

void odic_grad_set_eigenvector(float *out, int32_t e, const float *vector) noexcept {
  // Component 2 of eigenvector 3 goes to 2 x 20 + 3 = 43.
  for (int32_t i = 0; i < odic_grad_projected; ++i)
    out[static_cast<size_t>(i) * odic_grad_eigenpairs + static_cast<size_t>(e)] = vector[i];
}
