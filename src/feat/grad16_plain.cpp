// The plain (scalar) kernels of the sixteen-direction extractor: the same
// operations in the same order as the vector kernels, one value at a time,
// so that every compiled target can be checked against them.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "feat/grad16_simd.h"

namespace {

constexpr int plane_columns = 100;  // the columns of a blurred plane row
constexpr int point_columns = 99;   // the points of a plane row

void blur_pair_plain(const double *const *source, const double *w0, const double *w1, int n,
                     float *out0, float *out1) noexcept {
  for (int c = 0; c < plane_columns; ++c) {
    double a = 0.0, b = 0.0;
    for (int t = 0; t < n; ++t) {
      const double v = source[t][c];
      a += w0[t] * v;
      b += w1[t] * v;
    }
    out0[c] = static_cast<float>(a);
    out1[c] = static_cast<float>(b);
  }
}

int point_row_plain(const float *lower, const float *upper, const float *column_base,
                    double *magnitude, int32_t *offset) noexcept {
  constexpr double up = 1267650600228229401496703205376.0;  // 2^100
  constexpr float down = 8.8817841970012523e-16f;           // 2^-50
  const auto band = static_cast<float>(ofeat_grad16_near_band);
  float tangent[4];
  for (int i = 0; i < 4; ++i) tangent[i] = static_cast<float>(ofeat_grad16_boundary_tan[i]);
  int any_near = 0;
  for (int c = 0; c < point_columns; ++c) {
    // The strength: the squared sum from exact differences, scaled away
    // from the single-precision underflow, rooted in single precision.
    const double e1 = static_cast<double>(upper[c + 1]) - static_cast<double>(lower[c]);
    const double e2 = static_cast<double>(lower[c + 1]) - static_cast<double>(upper[c]);
    const auto scaled = static_cast<float>((e1 * e1 + e2 * e2) * up);
    const float root = std::sqrt(scaled) * down;
    magnitude[c] = static_cast<double>(root);

    // The sub-direction from single-precision differences; a point within
    // the band of a boundary is left to the caller (-1).
    const float d1 = upper[c + 1] - lower[c], d2 = lower[c + 1] - upper[c];
    const float ax = std::fabs(d1), ay = std::fabs(d2);
    const float lo = ax < ay ? ax : ay, hi = ax < ay ? ay : ax;
    int j = 0;
    bool near = false;
    const float reach = band * hi;
    for (int i = 0; i < 4; ++i) {
      const float edge = tangent[i] * hi;
      j += lo > edge;
      near = near || std::fabs(lo - edge) <= reach;
    }
    if (near && hi > 0.0f) {
      offset[c] = -1;
      any_near = 1;
      continue;
    }
    int s = ay > ax ? 8 - j : j;
    if (d1 < 0.0f) s = 16 - s;
    if (d2 < 0.0f) s = -s;
    s += 4;
    if (s < 0) s += 32;
    offset[c] = 11 * s + static_cast<int32_t>(column_base[c]);
  }
  return any_near;
}

void subsample_plain(const double *grid, float *out) noexcept {
  constexpr int side = ofeat_grad16_grid_side, directions = 16, mesh = 6;
  for (int k = 0; k < directions; ++k)
    for (int oy = 0; oy < mesh; ++oy)
      for (int ox = 0; ox < mesh; ++ox) {
        double v = 0.0;
        for (int u = 0; u < 5; ++u)
          for (int w = 0; w < 5; ++w)
            v += static_cast<double>(ofeat_grad16_mesh_weight[u][w]) *
                 grid[((2 * oy + u) * side + 2 * ox + w) * directions + k];
        out[k * mesh * mesh + oy * mesh + ox] = static_cast<float>(std::sqrt(v));
      }
}

}  // namespace

const ofeat_grad16_kernels &ofeat_grad16_plain_kernels() noexcept {
  static constexpr ofeat_grad16_kernels plain = {blur_pair_plain, point_row_plain, subsample_plain};
  return plain;
}
