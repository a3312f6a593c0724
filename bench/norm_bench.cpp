// The normalized four-direction extractor on glyph-like images of 32 x 32,
// 64 x 64 and 266 x 266 pixels. Its cost is meant not to depend on the size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "feat/norm_quad.h"

namespace {

struct Glyph {
  int side, bytes_per_row;
  std::vector<uint8_t> bits;
};

// An "A"-like shape: two slanted legs and a cross bar, strokes about
// side / 8 wide, so every direction has boundaries.
Glyph make_glyph(int side) {
  Glyph g{side, (side + 7) / 8, {}};
  g.bits.assign(static_cast<size_t>(g.bytes_per_row) * side, 0);
  const double stroke = side / 8.0 + 1.0, top = side * 0.05, bottom = side * 0.95;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      if (y < top || y > bottom) continue;
      const double t = (y - top) / (bottom - top);  // 0 at the apex, 1 at the feet
      const double left = side / 2.0 - t * side * 0.42, right = side / 2.0 + t * side * 0.42;
      const bool leg = (x >= left - stroke / 2 && x <= left + stroke / 2) ||
                       (x >= right - stroke / 2 && x <= right + stroke / 2);
      const bool bar = t > 0.55 && t < 0.55 + stroke / side && x >= left && x <= right;
      if (leg || bar)
        g.bits[static_cast<size_t>(y) * g.bytes_per_row + x / 8] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return g;
}

void BM_norm_quad4(benchmark::State &state) {
  const Glyph g = make_glyph(static_cast<int>(state.range(0)));
  std::vector<int16_t> out(64);
  std::vector<uint8_t> work(ofeat_norm_quad4_work_size);
  for (auto _ : state) {
    int rc = ofeat_norm_quad4(g.bits.data(), g.bytes_per_row, g.side, 0, g.side, out.data(),
                              work.data());
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_norm_quad4)->Arg(32)->Arg(64)->Arg(266);

}  // namespace
