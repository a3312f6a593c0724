#include "feat/quad_wide.h"

#include "feat/quad_mesh.h"

namespace {

// Weight of band cell (2R + u, 2C + v) in mesh cell (R, C), u and v -2..2.
constexpr uint32_t wide_kernel[5][5] = {
    {0, 1, 2, 1, 0},
    {1, 6, 11, 6, 1},
    {2, 11, 19, 11, 2},
    {1, 6, 11, 6, 1},
    {0, 1, 2, 1, 0},
};

}  // namespace

void ofeat_wide_weight(int n, const int16_t (*cells)[4], int16_t *out) noexcept {
  const int bands = 2 * n - 1;
  const int plane = n * n;
  // The sums are formed from the unfolded counts straight into the output;
  // 16-bit wrapping sums do not depend on the order of accumulation.
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      uint32_t sum[4] = {};
      for (int u = -2; u <= 2; ++u) {
        const int j = 2 * r + u;
        if (j < 0 || j >= bands) continue;
        for (int v = -2; v <= 2; ++v) {
          const int i = 2 * c + v;
          if (i < 0 || i >= bands) continue;
          const uint32_t w = wide_kernel[u + 2][v + 2];
          for (int d = 0; d < 4; ++d) sum[d] += w * static_cast<uint16_t>(cells[j * bands + i][d]);
        }
      }
      for (int d = 0; d < 4; ++d)
        out[d * plane + r * n + c] = static_cast<int16_t>(static_cast<uint16_t>(sum[d]));
    }
  }
}

void ofeat_scale_by_size_tenth(int n, int wp, int hp, int16_t *out) noexcept {
  uint32_t mult[4];
  ofeat_size_multipliers(wp, hp, mult);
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
