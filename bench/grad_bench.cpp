// The gradient method: the feature pipeline alone, and whole recognitions
// over writer-made gradient dictionaries of 10 and 100 classes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../tests/common/grad_model.h"
#include "bench_images.h"
#include "common/le_read.h"
#include "dic/base_load.h"
#include "grad/pipeline.h"
#include "grad_writer.h"
#include "tarnwick.h"

namespace {

// n random classes, the same for every run.
dicwriter::GradBase model(int n) { return gradtest::random_grad_classes(n, 5, 6); }

// A ring with a bar through it, so the image has contours in all directions.
bench_images::Glyph make_glyph(int side) {
  return bench_images::ring_with_bar(side, static_cast<double>(side * side / 128));
}

struct Engine {
  odic_base_t *base = nullptr;
  orec_t *rec = nullptr;
  explicit Engine(int classes) {
    const dicwriter::Bytes bytes = dicwriter::write_grad(model(classes));
    tw::MemReader in(bytes.data(), bytes.size());
    base = odic_base_load(in);
    if (base != nullptr) rec = orec_new(base, nullptr);
  }
  ~Engine() {
    orec_delete(rec);
    odic_base_delete(base);
  }
};

void BM_grad_extract(benchmark::State &state) {
  Engine e(10);
  const bench_images::Glyph g = make_glyph(static_cast<int>(state.range(0)));
  const orec_image_t image{g.bits.data(), g.bytes_per_row, g.side, g.side};
  const orec_rect_t rect{0, 0, g.side, g.side};
  if (e.rec == nullptr) {
    state.SkipWithError("no recognizer");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ograd_extract(6, e.rec, &image, &rect));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_grad_extract)->Arg(64)->Arg(266);

void BM_grad_recognition(benchmark::State &state) {
  Engine e(static_cast<int>(state.range(0)));
  const bench_images::Glyph g = make_glyph(64);
  const orec_image_t image{g.bits.data(), g.bytes_per_row, g.side, g.side};
  const orec_rect_t rect{0, 0, g.side, g.side};
  uint16_t codes[8], scores[8];
  if (e.rec == nullptr) {
    state.SkipWithError("no recognizer");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(orec_recognition(e.rec, &image, &rect, codes, scores, 8));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_grad_recognition)->Arg(10)->Arg(100);

}  // namespace
