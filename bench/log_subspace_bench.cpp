// A whole recognition with the logarithmic subspace method '#' on a 10-class
// generation-4 numeral dictionary with 8 axes per class, loaded from a
// memory image: sixteen-direction features of a 40 x 48 digit, every class
// selected, ten distances over 576 dimensions in extended precision, ranking.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "num4_writer.h"
#include "tarnwick.h"

namespace {

// A 40 x 48 glyph like an 8: two rings, one above the other.
struct Glyph {
  static constexpr int width = 40, height = 48, bytes_per_row = 5;
  std::vector<uint8_t> bits = std::vector<uint8_t>(bytes_per_row * height, 0);
  Glyph() {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int cy = y < 24 ? 12 : 36;
        const int dx = x - 20, dy = y - cy, r2 = dx * dx + dy * dy;
        if (r2 >= 8 * 8 && r2 <= 12 * 12) bits[y * bytes_per_row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
  }
  orec_image_t image() const { return {bits.data(), bytes_per_row, width, height}; }
};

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
  odic_base_t *base = odic_base_mem_new(bytes.data());
  orec_t *rec = base != nullptr ? orec_new(base, nullptr) : nullptr;
  if (rec == nullptr) {
    state.SkipWithError("the numeral dictionary does not load");
    if (base != nullptr) odic_base_delete(base);
    return;
  }
  const Glyph glyph;
  const orec_image_t image = glyph.image();
  const orec_rect_t rect = {0, 0, Glyph::width, Glyph::height};
  uint16_t codes[10], scores[10];
  for (auto _ : state) {
    const int32_t status = orec_recognition(rec, &image, &rect, codes, scores, 10);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(codes);
  }
  orec_delete(rec);
  odic_base_delete(base);
}
BENCHMARK(BM_LogSubspaceRecognition);

}  // namespace
