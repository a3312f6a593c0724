// A whole recognition with the logarithmic subspace method '#' on a 10-class
// generation-4 numeral dictionary with 8 axes per class, loaded from a
// memory image: sixteen-direction features of a 40 x 48 digit, every class
// selected, ten distances over 576 dimensions in extended precision, ranking.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "num4_writer.h"
#include "bench_images.h"
#include "tarnwick.h"

namespace {

dicwriter::Bytes make_image() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> ref(0.0f, 3.0f), axis(-0.04f, 0.04f), per_dim(0.5f, 2.0f);
  dicwriter::Num4Base m;
  m.axis_count = 8;
  for (int c = 0; c < 10; ++c) {
    dicwriter::Num4Class k;
    k.code = static_cast<uint16_t>('0' + c);
    for (int i = 0; i < dicwriter::kNum4Dim; ++i) {
      k.ref.push_back(ref(rng));
      k.per_dim.push_back(per_dim(rng));
    }
    for (int i = 0; i < m.axis_count * dicwriter::kNum4Dim; ++i) k.axes.push_back(axis(rng));
    m.classes.push_back(k);
  }
  return dicwriter::write_num4(m);
}

void BM_LogSubspaceRecognition(benchmark::State &state) {
  const dicwriter::Bytes bytes = make_image();
  bench_images::run_eight_recognition(state, bytes.data(), "the numeral dictionary does not load");
}
BENCHMARK(BM_LogSubspaceRecognition);

}  // namespace
