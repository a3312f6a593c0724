// A whole recognition with the numeral method '$' on a 10-class dictionary
// loaded from a memory image: type-3 features of a 40 x 48 digit, idle-class
// selection of all classes, ten fixed-point subspace distances, ranking.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "num2_writer.h"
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
  odic_base_t *base = odic_base_mem_new(bytes.data());
  orec_t *rec = base != nullptr ? orec_new(base, nullptr) : nullptr;
  if (rec == nullptr) {
    state.SkipWithError("the numeral dictionary does not load (no type-3 extractor?)");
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

}  // namespace

BENCHMARK(BM_Num2Recognition);
