// A whole gradient recognition over a large dictionary: 3000 classes of
// fixed pseudo-random data, so the linear preselection over every class
// dominates and the quadratic distances stay at 15.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/le_read.h"
#include "dic/base_load.h"
#include "grad_writer.h"
#include "tarnwick.h"

namespace {

struct Lcg {
  uint64_t state = 11;
  // Steps a 64-bit generator whose arithmetic wraps modulo 2^64. The shift keeps the top 53 bits,
  // which a double holds exactly, and dividing by 2^53 gives a fraction from 0 up to but not
  // including 1, scaled to lo..hi.
  double next(double lo, double hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

// The generator restarts from the same state on each call, so equal n gives equal data. Adding or
// reordering draws changes every value drawn after that point.
dicwriter::Bytes large_dictionary(int n) {
  Lcg r;
  dicwriter::GradBase m;
  m.sigma = 2.0;
  m.projection.resize(392 * 128);
  for (float &v : m.projection) v = static_cast<float>(r.next(-0.2, 0.2));
  for (int c = 0; c < n; ++c) {
    // 3000 classes take codes 0x4E00 to 0x59B7; beyond 45568 classes the 16-bit code would wrap.
    m.codes.push_back(static_cast<uint16_t>(0x4E00 + c));
    dicwriter::GradClass k;
    for (int i = 0; i < 128; ++i) k.mean.push_back(static_cast<float>(r.next(-1.0, 1.0)));
    k.first = r.next(-5.0, 5.0);
    k.second = r.next(0.0, 50.0);
    for (double &w : k.weights) w = r.next(0.0, 0.5);
    for (int i = 0; i < 20 * 128; ++i) k.vectors.push_back(static_cast<float>(r.next(-0.08, 0.08)));
    m.classes.push_back(std::move(k));
  }
  return dicwriter::write_grad(m);
}

// A filled square with a diagonal gap: contours in several directions.
std::vector<uint8_t> square_image(int side, int &bytes_per_row) {
  bytes_per_row = (side + 7) / 8;
  std::vector<uint8_t> bits(static_cast<size_t>(bytes_per_row) * side, 0);
  // With side 64 the square covers 8 to 55 both ways, and pixels with x and y at most 4 apart stay
  // clear.
  for (int y = side / 8; y < side - side / 8; ++y)
    for (int x = side / 8; x < side - side / 8; ++x)
      if (x - y > 4 || y - x > 4)
        bits[static_cast<size_t>(y) * bytes_per_row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return bits;
}

void BM_grad_recognition_large(benchmark::State &state) {
  const dicwriter::Bytes bytes = large_dictionary(static_cast<int>(state.range(0)));
  tw::MemReader in(bytes.data(), bytes.size());
  odic_base_t *base = odic_base_load(in);
  // A failed load leaves rec null too, so one test below covers both failures.
  orec_t *rec = base != nullptr ? orec_new(base, nullptr) : nullptr;
  int bpr = 0;
  const std::vector<uint8_t> bits = square_image(64, bpr);
  const orec_image_t image{bits.data(), bpr, 64, 64};
  const orec_rect_t rect{0, 0, 64, 64};
  uint16_t codes[8], scores[8];
  // This untimed recognition confirms status 0 and keeps first-call costs out of the loop.
  if (rec == nullptr || orec_recognition(rec, &image, &rect, codes, scores, 8) != 0) {
    state.SkipWithError("no recognizer or no result");
  } else {
    for (auto _ : state) {
      benchmark::DoNotOptimize(orec_recognition(rec, &image, &rect, codes, scores, 8));
      benchmark::ClobberMemory();
    }
  }
  orec_delete(rec);
  odic_base_delete(base);
}
BENCHMARK(BM_grad_recognition_large)->Arg(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
