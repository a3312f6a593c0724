// The normalized four-direction extractor on glyph-like images of 32 x 32,
// 64 x 64 and 266 x 266 pixels. Its cost is meant not to depend on the size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_images.h"
#include "feat/norm_quad.h"

namespace {

void BM_norm_quad4(benchmark::State &state) {
  const bench_images::Glyph g = bench_images::a_glyph(static_cast<int>(state.range(0)));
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
