// Loading time of the default dictionaries (odic_base_new and delete), alone
// and with the first recognizer (which packs the reference vectors): the cost
// a one-image process pays before it recognizes anything. `mapped` 0 reads
// the template block instead of mapping it from the file.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_images.h"
#include "common/file_map.h"
#include "tarnwick.h"

namespace {

const char *const kDictionaries[] = {"ascii.dic", "digits.dic", "hw-digits.dic",
                                     "hash-digits.dic", "ja.dic"};

void load(benchmark::State &state, bool with_recognizer) {
  const char *name = kDictionaries[state.range(0)];
  state.SetLabel(name);
  const std::string path = bench_images::find_data(name);
  if (path.empty()) {
    state.SkipWithError("dictionary not found");
    return;
  }
  const bool mapping_before = tw::file_map_enabled();
  tw::file_map_enable(state.range(1) != 0);
  for (auto _ : state) {
    odic_base_t *base = odic_base_new(path.c_str());
    if (base == nullptr) {
      state.SkipWithError("dictionary not loadable");
      break;
    }
    if (with_recognizer) orec_delete(orec_new(base, nullptr));
    benchmark::DoNotOptimize(base);
    odic_base_delete(base);
  }
  tw::file_map_enable(mapping_before);
}

void BM_BaseNew(benchmark::State &state) { load(state, false); }
void BM_BaseNewAndRecognizer(benchmark::State &state) { load(state, true); }

BENCHMARK(BM_BaseNew)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {0, 1}})
    ->ArgNames({"dic", "mapped"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseNewAndRecognizer)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {0, 1}})
    ->ArgNames({"dic", "mapped"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
