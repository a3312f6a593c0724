// The blur of the sixteen-direction extractor written out as its 40 passes
// of 2 x 2 averaging over a plane that grows by one pixel each way per pass.
// The extractor computes the same values with a separable binomial kernel;
// tests compare the two and the benchmark times both.
#pragma once

#include <cstdint>
#include <vector>

namespace grad16_passes {

// norm: 99 x 99 bytes (0 or 1); plane: 100 x 100 floats, filled in full.
inline void blur(const uint8_t *norm, float *plane) {
  constexpr int side = 200;
  std::vector<float> cur(side * side, 0.0f), padded(side * side, 0.0f);
  for (int r = 0; r < 99; ++r)
    for (int c = 0; c < 99; ++c) cur[r * side + c] = norm[r * 99 + c] ? 1.0f : 0.0f;
  int w = 100, h = 100;  // the 99 x 99 image plus one zero column and row
  for (int pass = 0; pass < 40; ++pass) {
    // Surround the w x h plane with one line of zeros on every side...
    for (int r = 0; r < h + 2; ++r)
      for (int c = 0; c < w + 2; ++c)
        padded[r * side + c] =
            (r >= 1 && r <= h && c >= 1 && c <= w) ? cur[(r - 1) * side + (c - 1)] : 0.0f;
    // ...and replace it by the (w + 1) x (h + 1) averages of its 2 x 2 blocks.
    for (int r = 0; r < h + 1; ++r)
      for (int c = 0; c < w + 1; ++c) {
        const double sum = static_cast<double>(padded[r * side + c]) + padded[r * side + c + 1] +
                           padded[(r + 1) * side + c] + padded[(r + 1) * side + c + 1];
        cur[r * side + c] = static_cast<float>(sum * 0.25);
      }
    ++w;
    ++h;
  }
  // The central 98 x 98 block of the 140 x 140 result, inside a zero ring.
  for (int k = 0; k < 100 * 100; ++k) plane[k] = 0.0f;
  for (int r = 1; r <= 98; ++r)
    for (int c = 1; c <= 98; ++c) plane[r * 100 + c] = cur[(r + 20) * side + (c + 20)];
}

}  // namespace grad16_passes
