// A whole recognition with the numeral method '$' on a 10-class dictionary
// loaded from a memory image: type-3 features of a 40 x 48 digit, idle-class
// selection of all classes, ten fixed-point subspace distances, ranking.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "num2_writer.h"
#include "bench_images.h"
#include "tarnwick.h"

namespace {

dicwriter::Bytes make_image() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> ref(0, 4000), axis(-8000, 8000), weight(0, 30000);
  dicwriter::Num2Base m;
  for (int c = 0; c < 10; ++c) {
    dicwriter::Num2Class k;
    k.code = static_cast<uint16_t>('0' + c);
    for (int i = 0; i < dicwriter::kNum2Dim; ++i) k.ref.push_back(static_cast<int16_t>(ref(rng)));
    for (int i = 0; i < dicwriter::kNum2Axes * dicwriter::kNum2Dim; ++i)
      k.axes.push_back(static_cast<int16_t>(axis(rng)));
    for (int i = 0; i < dicwriter::kNum2Axes; ++i) k.weights.push_back(static_cast<int16_t>(weight(rng)));
    k.scale = 0x1000;
    k.offset = 0;
    m.classes.push_back(k);
  }
  return dicwriter::write_num2(m);
}

void BM_Num2Recognition(benchmark::State &state) {
  const dicwriter::Bytes bytes = make_image();
  bench_images::run_eight_recognition(state, bytes.data(),
                                     "the numeral dictionary does not load (no type-3 extractor?)");
}

}  // namespace

BENCHMARK(BM_Num2Recognition);
