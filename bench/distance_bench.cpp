// Plain against fast city-block and weighted projection distances at the
// projected dimensions that dictionaries use. Each iteration computes the
// distance of one sample to each of 64 class templates, as a recognition
// walks its candidates; the "per_call" counter is the time of one distance.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "rec/distance.h"

namespace {

constexpr int kAxes = 8;
constexpr int kClasses = 64;

// Inputs for one dimension P, stored flat by class: the template of class c starts at c * P, its
// axes at c * kAxes * P and its weights at c * kAxes. For P = 48, class 2 starts at 96, 768 and
// 16.
struct Data {
  int32_t P;
  std::vector<int16_t> sample, refs, axes, weights;
  std::vector<int32_t> work;
  explicit Data(int32_t p) : P(p), work(p) {
    // Seeding with the dimension makes the plain and fast runs of one P measure the same values.
    std::mt19937 rng(static_cast<uint32_t>(p));
    std::normal_distribution<double> feature(0.0, 900.0), axis(0.0, 300.0);
    std::uniform_int_distribution<int> weight(100, 1000);
    // Limits the value before the cast, since converting a double outside the int16_t range is
    // undefined; fractions are cut towards zero.
    auto clamp16 = [](double v) {
      return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    };
    for (int i = 0; i < P; ++i) sample.push_back(clamp16(feature(rng)));
    for (int i = 0; i < kClasses * P; ++i) refs.push_back(clamp16(feature(rng)));
    for (int i = 0; i < kClasses * kAxes * P; ++i) axes.push_back(clamp16(axis(rng)));
    for (int i = 0; i < kClasses * kAxes; ++i) weights.push_back(static_cast<int16_t>(weight(rng)));
  }
};

// Both pointers start at the plain routines because orec_simd_best takes the pair; only the
// city-block one is returned.
orec_cityblock_fn cityblock_routine(bool fast) {
  orec_cityblock_fn cb = &orec_cityblock_plain;
  orec_weighted_fn wp = &orec_weighted_plain;
  if (fast) orec_simd_best(&cb, &wp);
  return cb;
}

orec_weighted_fn weighted_routine(bool fast) {
  orec_cityblock_fn cb = &orec_cityblock_plain;
  orec_weighted_fn wp = &orec_weighted_plain;
  if (fast) orec_simd_best(&cb, &wp);
  return wp;
}

// The pointers are throwaway outputs here; the return value of orec_simd_best decides between the
// target name and "none".
void label(benchmark::State &state, bool fast) {
  orec_cityblock_fn cb = nullptr;
  orec_weighted_fn wp = nullptr;
  state.SetLabel(fast ? (orec_simd_best(&cb, &wp) ? orec_simd_target_name(0) : "none") : "plain");
}

// Reports the time of one distance call.
void per_call(benchmark::State &state, bool fast) {
  label(state, fast);
  // The rate is kClasses times the iterations over the elapsed time, and kInvert turns it into
  // seconds per call: 1000 iterations in 6.4 ms are 64000 calls, so 100 ns.
  state.counters["per_call"] = benchmark::Counter(
      kClasses, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CityBlock(benchmark::State &state) {
  const bool fast = state.range(1) != 0;
  const Data d(static_cast<int32_t>(state.range(0)));
  const orec_cityblock_fn fn = cityblock_routine(fast);
  for (auto _ : state) {
    int32_t sum = 0;
    for (int c = 0; c < kClasses; ++c) sum += fn(d.sample.data(), d.refs.data() + c * d.P, d.P);
    benchmark::DoNotOptimize(sum);
  }
  per_call(state, fast);
}

void BM_Weighted(benchmark::State &state) {
  const bool fast = state.range(1) != 0;
  // Not const, unlike in BM_CityBlock, because the routine takes the work buffer through a mutable
  // pointer.
  Data d(static_cast<int32_t>(state.range(0)));
  const orec_weighted_fn fn = weighted_routine(fast);
  for (auto _ : state) {
    int32_t sum = 0;
    for (int c = 0; c < kClasses; ++c)
      sum += fn(d.sample.data(), d.refs.data() + c * d.P, d.axes.data() + c * kAxes * d.P,
                d.weights.data() + c * kAxes, kAxes, d.P, d.work.data());
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  per_call(state, fast);
}

// Args order must match the readers: range(0) is P and range(1) selects the fast routine.
void dimensions(benchmark::internal::Benchmark *b) {
  b->ArgNames({"P", "fast"});
  for (int64_t P : {24, 48, 64})
    for (int64_t fast : {0, 1}) b->Args({P, fast});
}

BENCHMARK(BM_CityBlock)->Apply(dimensions);
BENCHMARK(BM_Weighted)->Apply(dimensions);

}  // namespace
