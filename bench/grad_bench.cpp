// The gradient method: the feature pipeline alone, and whole recognitions
// over writer-made gradient dictionaries of 10 and 100 classes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_images.h"
#include "common/le_read.h"
#include "dic/base_load.h"
#include "grad/pipeline.h"
#include "grad_writer.h"
#include "tarnwick.h"

namespace {

// A fixed pseudo-random sequence, uniform in [lo, hi).
struct Random {
  uint64_t state = 5;
  double next(double lo, double hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

dicwriter::GradBase model(int n) {
  Random r;
  dicwriter::GradBase m;
  m.generation = 6;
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
