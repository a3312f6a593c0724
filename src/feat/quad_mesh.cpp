/*
 * Reduces a rectangle of a 1-bit image to a mesh of weighted direction counts. Each entry point
 * fixes N and gives the shared pipeline a fold and a scale step. The pipeline unpacks the pixels,
 * splits both axes into bands, counts the band cells, folds them into the output and scales that
 * in place. A refused rectangle returns before the fold, and no state survives a call.
 */
#include "feat/quad_mesh.h"

#include <cmath>
#include <cstddef>

void ofeat_split_bands(int count, int n, int *start, int *end) noexcept {
  const int bands = 2 * n - 1;
  const int m = n - 1;  // the centre band
  int size[ofeat_max_bands];
  for (int i = 0; i < bands; ++i) size[i] = count / bands;
  // The extra positions go to the centre band first, then alternately right
  // and left of it, moving outward: m, m + 1, m - 1, m + 2, ...
  const int extra = count % bands;
  // With count 24 and n 4, the 7 bands start at 3 and the 3 extras go to bands 3, 4 and 2, giving
  // 3, 3, 4, 4, 4, 3, 3. There are at most 2n - 2 extras, so band 0 never gets one.
  for (int t = 0; t < extra; ++t) ++size[t % 2 == 1 ? m + (t + 1) / 2 : m - t / 2];
  int s = 0;
  for (int i = 0; i < bands; ++i) {
    // An empty band leaves s alone, so the bands stay consecutive, as the band counter requires.
    start[i] = s;
    s += size[i];
    end[i] = s - 1;
  }
}

namespace {

// 4 for the own cell, 2 for the edge neighbours, 1 for the diagonal ones.
constexpr ofeat_fold_kernel tent_kernel = {
    {0, 0, 0, 0, 0}, {0, 1, 2, 1, 0}, {0, 2, 4, 2, 0}, {0, 1, 2, 1, 0}, {0, 0, 0, 0, 0}};

}  // namespace

void ofeat_tent_weight(int n, const int16_t (*cells)[4], int16_t *out) noexcept {
  ofeat_fold_cells<tent_kernel>(n, cells, out);
}

void ofeat_size_multipliers(int wp, int hp, uint32_t mult[4]) noexcept {
  const uint32_t m0 = static_cast<uint32_t>(3968 / wp);
  const uint32_t m2 = static_cast<uint32_t>(3968 / hp);
  // Padded sizes 64 and 32 give 62 and 124; the root of 7688 truncates to 87.
  const auto m1 = static_cast<uint32_t>(std::sqrt(static_cast<double>(m0 * m2)));
  mult[0] = m0;
  mult[1] = m1;
  mult[2] = m2;
  mult[3] = m1;
}

void ofeat_scale_planes(int n, const uint32_t mult[4], int16_t *out) noexcept {
  const int plane = n * n;
  for (int d = 0; d < 4; ++d) {
    for (int k = 0; k < plane; ++k) {
      int16_t &value = out[d * plane + k];
      // Unsigned arithmetic wraps without undefined overflow: 1000 times 87 is 87000, stored as
      // 21464.
      const uint32_t product = static_cast<uint32_t>(static_cast<int32_t>(value)) * mult[d];
      value = static_cast<int16_t>(static_cast<uint16_t>(product));
    }
  }
}

void ofeat_scale_by_size(int n, int wp, int hp, int16_t *out) noexcept {
  uint32_t mult[4];
  ofeat_size_multipliers(wp, hp, mult);
  ofeat_scale_planes(n, mult, out);
}

int ofeat_quad_mesh4(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *) noexcept {
  return ofeat_quad_pipeline<4, ofeat_tent_weight, ofeat_scale_by_size>(row0, bytes_per_row,
                                                                         height, x, width, out);
}

int ofeat_quad_mesh5(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *) noexcept {
  return ofeat_quad_pipeline<5, ofeat_tent_weight, ofeat_scale_by_size>(row0, bytes_per_row,
                                                                         height, x, width, out);
}

int ofeat_quad_mesh6(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *) noexcept {
  return ofeat_quad_pipeline<6, ofeat_tent_weight, ofeat_scale_by_size>(row0, bytes_per_row,
                                                                         height, x, width, out);
}

int ofeat_quad_mesh7(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *) noexcept {
  return ofeat_quad_pipeline<7, ofeat_tent_weight, ofeat_scale_by_size>(row0, bytes_per_row,
                                                                         height, x, width, out);
}
