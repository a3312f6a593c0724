// Loading time of the default dictionaries (odic_base_new and delete): the
// cost a one-image process pays before it recognizes anything.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_images.h"
#include "tarnwick.h"

namespace {

const char *const kDictionaries[] = {"ascii.dic", "digits.dic", "hw-digits.dic",
                                     "hash-digits.dic", "ja.dic"};

void BM_BaseNew(benchmark::State &state) {
  const char *name = kDictionaries[state.range(0)];
  state.SetLabel(name);
  const std::string path = bench_images::find_data(name);
  if (path.empty()) {
    state.SkipWithError("dictionary not found");
    return;
  }
  for (auto _ : state) {
    odic_base_t *base = odic_base_new(path.c_str());
    if (base == nullptr) {
      state.SkipWithError("dictionary not loadable");
      return;
    }
    benchmark::DoNotOptimize(base);
    odic_base_delete(base);
  }
}
BENCHMARK(BM_BaseNew)->DenseRange(0, 4)->ArgName("dic")->Unit(benchmark::kMillisecond);

}  // namespace
