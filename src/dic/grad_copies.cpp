#include "dic/grad_copies.h"

#include <cmath>
#include <cstring>

#include "dic/grad_reader.h"

static_assert(odic_grad_eigen_values == size_t{odic_grad_projected} * odic_grad_eigenpairs);

void odic_grad_projection_columns(const float *matrix, float *columns, uint8_t *kept) noexcept {
  for (int32_t n = 0; n < odic_grad_feature; ++n) {
    bool finite = true;
    for (int32_t i = 0; i < odic_grad_projected; ++i) {
      const float value = matrix[static_cast<size_t>(i) * odic_grad_feature + n];
      columns[static_cast<size_t>(n) * odic_grad_projected + i] = value;
      finite = finite && std::isfinite(value);
    }
    kept[n] = finite ? 0 : 1;
  }
}

void odic_grad_eigen_by_component(const uint8_t *record, float *out) noexcept {
  for (int32_t e = 0; e < odic_grad_eigenpairs; ++e) {
    const uint8_t *vector = record + odic_grad_pair_at + static_cast<size_t>(e) * odic_grad_pair_size + 8;
    for (int32_t i = 0; i < odic_grad_projected; ++i)
      std::memcpy(out + static_cast<size_t>(i) * odic_grad_eigenpairs + e, vector + 4 * i, sizeof(float));
  }
}

bool odic_grad_make_copies(const float *projection, const uint8_t *records, size_t classes,
                           tw::Array<float> &columns, tw::Array<uint8_t> &kept,
                           tw::Array<float> &eigen) noexcept {
  if (!columns.allocate_for_overwrite(odic_grad_projection_values) ||
      !kept.allocate_for_overwrite(odic_grad_feature) ||
      !eigen.allocate_for_overwrite(classes * odic_grad_eigen_values)) {
    columns.reset();
    kept.reset();
    eigen.reset();
    return false;
  }
  odic_grad_projection_columns(projection, columns.data(), kept.data());
  for (size_t c = 0; c < classes; ++c)
    odic_grad_eigen_by_component(records + c * odic_grad_record_size, eigen.data() + c * odic_grad_eigen_values);
  return true;
}
