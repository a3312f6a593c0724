// The wide-kernel quad meshes and the sixteen-direction gradient extractor
// on glyph-like images of 32 x 32, 64 x 64 and 266 x 266 pixels, and the
// gradient extractor with its blur done as 40 passes of 2 x 2 averaging for
// comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../tests/feat/grad16_passes.h"
#include "feat/extractor.h"
#include "feat/grad16.h"
#include "feat/quad_wide.h"

namespace {

struct Glyph {
  int side, bytes_per_row;
  std::vector<uint8_t> bits;
};

// A letter-like shape: two slanted strokes meeting at the top, a crossbar
// and a bowl on the right, strokes about side / 10 thick.
Glyph make_glyph(int side) {
  Glyph g{side, (side + 7) / 8, {}};
  g.bits.assign(static_cast<size_t>(g.bytes_per_row) * side, 0);
  const double s = side, half = s / 20.0 + 0.5;
  auto near_segment = [&](double x, double y, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    double t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
    return ex * ex + ey * ey <= half * half;
  };
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double px = x, py = y;
      const double bx = px - 0.7 * s, by = py - 0.65 * s, r2 = bx * bx + by * by;
      const bool on = near_segment(px, py, 0.1 * s, 0.95 * s, 0.4 * s, 0.05 * s) ||
                      near_segment(px, py, 0.4 * s, 0.05 * s, 0.6 * s, 0.6 * s) ||
                      near_segment(px, py, 0.2 * s, 0.6 * s, 0.55 * s, 0.6 * s) ||
                      (r2 <= 0.25 * 0.25 * s * s && r2 >= (0.25 * s - 2 * half) * (0.25 * s - 2 * half));
      if (on)
        g.bits[static_cast<size_t>(y) * g.bytes_per_row + x / 8] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return g;
}

void run_wide(benchmark::State &state, ofeat_extractor_fn fn, int n) {
  const Glyph g = make_glyph(static_cast<int>(state.range(0)));
  std::vector<int16_t> out(static_cast<size_t>(4 * n * n));
  for (auto _ : state) {
    int rc = fn(g.bits.data(), g.bytes_per_row, g.side, 0, g.side, out.data(), nullptr);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_quad_wide4(benchmark::State &s) { run_wide(s, &ofeat_quad_wide4, 4); }
void BM_quad_wide5(benchmark::State &s) { run_wide(s, &ofeat_quad_wide5, 5); }
void BM_quad_wide6(benchmark::State &s) { run_wide(s, &ofeat_quad_wide6, 6); }
void BM_quad_wide7(benchmark::State &s) { run_wide(s, &ofeat_quad_wide7, 7); }

void BM_grad16(benchmark::State &state) {
  const Glyph g = make_glyph(static_cast<int>(state.range(0)));
  std::vector<uint8_t> work(ofeat_grad16_work_size);
  std::vector<float> out(576);
  for (auto _ : state) {
    int rc = ofeat_grad16(g.bits.data(), g.bytes_per_row, g.side, 0, g.side, out.data(),
                          work.data());
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// The same steps with the blur done pass by pass.
void BM_grad16_blur_passes(benchmark::State &state) {
  const Glyph g = make_glyph(static_cast<int>(state.range(0)));
  std::vector<uint8_t> bytes(static_cast<size_t>(g.side) * g.side), norm(99 * 99);
  std::vector<float> plane(100 * 100), hist(32 * 121), dirs(16 * 121), out(576);
  for (auto _ : state) {
    ofeat_copy_bytes(g.bits.data(), g.bytes_per_row, g.side, 0, g.side, bytes.data());
    benchmark::DoNotOptimize(ofeat_resample_area(bytes.data(), g.side, g.side, norm.data()));
    grad16_passes::blur(norm.data(), plane.data());
    ofeat_cell_histogram(plane.data(), hist.data());
    ofeat_fold_directions(hist.data(), dirs.data());
    ofeat_weighted_subsample(dirs.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_quad_wide4)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_quad_wide5)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_quad_wide6)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_quad_wide7)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_grad16)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_grad16_blur_passes)->Arg(32)->Arg(64)->Arg(266);

}  // namespace
