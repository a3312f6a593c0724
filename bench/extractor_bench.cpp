// The four type-0 mesh extractors on glyph-like images of 32 x 32, 64 x 64
// and 266 x 266 pixels: a ring with a bar through it, drawn procedurally.
#include <benchmark/benchmark.h>

#include "bench_images.h"
#include "feat/extractor.h"
#include "feat/quad_mesh.h"

namespace {

void run_extractor(benchmark::State &state, ofeat_extractor_fn fn, int n) {
  bench_images::run_mesh_extractor(state, fn, n,
                                   bench_images::ring_bar_glyph(static_cast<int>(state.range(0))));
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
