// Gradient dictionary models with random but fixed contents, for tests and
// benchmarks alike (no test framework needed).
#pragma once

#include <cstdint>

#include "grad_writer.h"

namespace gradtest {

// A fixed pseudo-random sequence (a 64-bit LCG), uniform in [lo, hi).
struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed) {}
  double next(double lo, double hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

// n classes with codes 0x100 + c, sigma 4, a random projection, random
// means and small eigen-weights over random vectors; no score line.
inline dicwriter::GradBase random_grad_classes(int n, uint64_t seed, int32_t generation) {
  Random r(seed);
  dicwriter::GradBase m;
  m.generation = generation;
  m.sigma = 4.0;
  m.projection.resize(392 * 128);
  for (float &v : m.projection) v = static_cast<float>(r.next(-0.2, 0.2));
  for (int c = 0; c < n; ++c) {
    m.codes.push_back(static_cast<uint16_t>(0x100 + c));
    dicwriter::GradClass k;
    for (int i = 0; i < 128; ++i) k.mean.push_back(static_cast<float>(r.next(-1.0, 1.0)));
    k.first = r.next(-5.0, 5.0);
    k.second = r.next(0.0, 20.0);
    for (double &w : k.weights) w = r.next(0.0, 0.05);
    for (int i = 0; i < 20 * 128; ++i) k.vectors.push_back(static_cast<float>(r.next(-0.1, 0.1)));
    m.classes.push_back(k);
  }
  return m;
}

}  // namespace gradtest
