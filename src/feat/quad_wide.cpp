/*
 * Supplies the second fold and scale pair for the shared quad pipeline, which does the unpacking,
 * band splitting and counting unchanged. The wider kernel makes neighbouring mesh cells overlap
 * more, and the smaller multipliers go with its larger weights. Each entry point only fixes N.
 */
#include "feat/quad_wide.h"

#include "feat/quad_mesh.h"

namespace {

// Weight of band cell (2R + u, 2C + v) in mesh cell (R, C), u and v -2..2.
constexpr ofeat_fold_kernel wide_kernel = {
    {0, 1, 2, 1, 0},
    {1, 6, 11, 6, 1},
    {2, 11, 19, 11, 2},
    {1, 6, 11, 6, 1},
    {0, 1, 2, 1, 0},
};

}  // namespace

// The weights sum to 103 for an inner mesh cell but to 53 at a corner, with no correction for the
// bands left out.
void ofeat_wide_weight(int n, const int16_t (*cells)[4], int16_t *out) noexcept {
  ofeat_fold_cells<wide_kernel>(n, cells, out);
}

void ofeat_scale_by_size_tenth(int n, int wp, int hp, int16_t *out) noexcept {
  uint32_t mult[4];
  ofeat_size_multipliers(wp, hp, mult);
  // Sizes 200 and 100 give 19, 27, 39, 27 and then 1, 2, 3, 2; dividing before the root would make
  // the diagonals 1.
  for (uint32_t &m : mult) m /= 10;
  ofeat_scale_planes(n, mult, out);
}

int ofeat_quad_wide4(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *) noexcept {
  return ofeat_quad_pipeline<4, ofeat_wide_weight, ofeat_scale_by_size_tenth>(
      row0, bytes_per_row, height, x, width, out);
}

int ofeat_quad_wide5(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *) noexcept {
  return ofeat_quad_pipeline<5, ofeat_wide_weight, ofeat_scale_by_size_tenth>(
      row0, bytes_per_row, height, x, width, out);
}

int ofeat_quad_wide6(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *) noexcept {
  return ofeat_quad_pipeline<6, ofeat_wide_weight, ofeat_scale_by_size_tenth>(
      row0, bytes_per_row, height, x, width, out);
}

int ofeat_quad_wide7(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *) noexcept {
  return ofeat_quad_pipeline<7, ofeat_wide_weight, ofeat_scale_by_size_tenth>(
      row0, bytes_per_row, height, x, width, out);
}
