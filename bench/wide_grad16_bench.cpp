// The wide-kernel quad meshes and the sixteen-direction gradient extractor
// on glyph-like images of 32 x 32, 64 x 64 and 266 x 266 pixels, the
// gradient extractor with its blur done as 40 passes of 2 x 2 averaging for
// comparison, and the extractor's steps one by one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../tests/feat/grad16_passes.h"
#include "bench_images.h"
#include "feat/extractor.h"
#include "feat/grad16.h"
#include "feat/quad_wide.h"

namespace {

void run_wide(benchmark::State &state, ofeat_extractor_fn fn, int n) {
  bench_images::run_mesh_extractor(state, fn, n,
                                   bench_images::letter_glyph(static_cast<int>(state.range(0))));
}

void BM_quad_wide4(benchmark::State &s) { run_wide(s, &ofeat_quad_wide4, 4); }
void BM_quad_wide5(benchmark::State &s) { run_wide(s, &ofeat_quad_wide5, 5); }
void BM_quad_wide6(benchmark::State &s) { run_wide(s, &ofeat_quad_wide6, 6); }
void BM_quad_wide7(benchmark::State &s) { run_wide(s, &ofeat_quad_wide7, 7); }

void BM_grad16(benchmark::State &state) {
  const bench_images::Glyph g = bench_images::letter_glyph(static_cast<int>(state.range(0)));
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
  const bench_images::Glyph g = bench_images::letter_glyph(static_cast<int>(state.range(0)));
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

// One step of the gradient extractor on a 64 x 64 glyph, from the results
// of the steps before it: 0 unpacking and resampling, 1 the blur, 2 the
// gradient points and the cell histogram.
void BM_grad16_step(benchmark::State &state) {
  const bench_images::Glyph g = bench_images::letter_glyph(64);
  std::vector<uint8_t> bytes(static_cast<size_t>(g.side) * g.side), norm(99 * 99);
  std::vector<double> rows(ofeat_grad16_blur_scratch);
  std::vector<float> plane(100 * 100), hist(32 * 121);
  ofeat_copy_bytes(g.bits.data(), g.bytes_per_row, g.side, 0, g.side, bytes.data());
  ofeat_resample_area(bytes.data(), g.side, g.side, norm.data());
  ofeat_binomial_blur(norm.data(), rows.data(), plane.data());
  const int64_t step = state.range(0);
  for (auto _ : state) {
    switch (step) {
      case 0:
        ofeat_copy_bytes(g.bits.data(), g.bytes_per_row, g.side, 0, g.side, bytes.data());
        benchmark::DoNotOptimize(ofeat_resample_area(bytes.data(), g.side, g.side, norm.data()));
        break;
      case 1: ofeat_binomial_blur(norm.data(), rows.data(), plane.data()); break;
      default: ofeat_cell_histogram(plane.data(), hist.data()); break;
    }
    benchmark::ClobberMemory();
  }
  static const char *const names[] = {"resample", "blur", "histogram"};
  state.SetLabel(names[step]);
}

BENCHMARK(BM_quad_wide4)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_quad_wide5)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_quad_wide6)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_quad_wide7)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_grad16)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_grad16_blur_passes)->Arg(32)->Arg(64)->Arg(266);
BENCHMARK(BM_grad16_step)->DenseRange(0, 2);

}  // namespace
