// The four type-0 mesh extractors on glyph-like images of 32 x 32, 64 x 64
// and 266 x 266 pixels: a ring with a bar through it, drawn procedurally.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "feat/extractor.h"
#include "feat/quad_mesh.h"

namespace {

struct Glyph {
  int side, bytes_per_row;
  std::vector<uint8_t> bits;
};

// A ring of stroke about side / 8 and a diagonal bar from corner to corner,
// so the image has boundaries in all four directions.
Glyph make_glyph(int side) {
  Glyph g{side, (side + 7) / 8, {}};
  g.bits.assign(static_cast<size_t>(g.bytes_per_row) * side, 0);
  const double c = (side - 1) / 2.0, outer = side * 0.45, inner = side * 0.45 - side / 8.0;
  const double half_bar = side / 16.0 + 0.5;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double dx = x - c, dy = y - c, r2 = dx * dx + dy * dy;
      const bool ring = r2 <= outer * outer && r2 >= inner * inner;
      const bool bar = (x - y) * (x - y) <= 2 * half_bar * half_bar && r2 <= outer * outer;
      if (ring || bar)
        g.bits[static_cast<size_t>(y) * g.bytes_per_row + x / 8] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return g;
}

void run_extractor(benchmark::State &state, ofeat_extractor_fn fn, int n) {
  const Glyph g = make_glyph(static_cast<int>(state.range(0)));
  std::vector<int16_t> out(static_cast<size_t>(4 * n * n));
  for (auto _ : state) {
    int rc = fn(g.bits.data(), g.bytes_per_row, g.side, 0, g.side, out.data(), nullptr);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_quad_mesh4(benchmark::State &s) { run_extractor(s, &ofeat_quad_mesh4, 4); }
void BM_quad_mesh5(benchmark::State &s) { run_extractor(s, &ofeat_quad_mesh5, 5); }
void BM_quad_mesh6(benchmark::State &s) { run_extractor(s, &ofeat_quad_mesh6, 6); }
void BM_quad_mesh7(benchmark::State &s) { run_extractor(s, &ofeat_quad_mesh7, 7); }

BENCHMARK(BM_quad_mesh4)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_quad_mesh5)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_quad_mesh6)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_quad_mesh7)->Arg(32)->Arg(64)->Arg(266);

}  // namespace
