// Fuzzes orec_recognition over a small writer-made gradient dictionary with
// random rectangles and bitmaps sized exactly to what the rectangle needs.
// Some inputs also create a recognizer under a failing allocation.
//
// Input: byte 0 selects the dictionary (bit 0) and a failing creation
// (bit 1); then the little-endian 32-bit values x, y, width, height and
// count, one byte of extra bytes per row; the rest is the bitmap's
// contents, repeated as needed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/le_read.h"
#include "dic/base_load.h"
#include "grad_writer.h"
#include "tarnwick.h"

namespace {

struct Engine {
  odic_base_t *base[2] = {nullptr, nullptr};
  orec_t *rec[2] = {nullptr, nullptr};
};
Engine engine;

// A fixed pseudo-random sequence, uniform in [lo, hi).
struct Random {
  uint64_t state = 77;
  double next(double lo, double hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

// Generation 2 with 20 classes, or generation 6 with 6 classes, one of which
// has no logarithm (its eigen-weights outweigh any residual).
dicwriter::GradBase model(int32_t generation, int n, Random &r) {
  dicwriter::GradBase m;
  m.generation = generation;
  m.sigma = 3.0;
  m.projection.resize(392 * 128);
  for (float &v : m.projection) v = static_cast<float>(r.next(-0.3, 0.3));
  for (int c = 0; c < n; ++c) {
    m.codes.push_back(static_cast<uint16_t>(0x41 + c));
    dicwriter::GradClass k;
    for (int i = 0; i < 128; ++i) k.mean.push_back(static_cast<float>(r.next(-1.0, 1.0)));
    k.first = r.next(-3.0, 3.0);
    k.second = r.next(-50.0, 50.0);
    for (double &w : k.weights) w = c == 1 ? 1.0e7 : r.next(0.0, 0.1);
    for (int i = 0; i < 20 * 128; ++i) k.vectors.push_back(static_cast<float>(r.next(-0.1, 0.1)));
    m.classes.push_back(k);
  }
  m.score_code = 'p';
  m.score = {-2, 30000, 1};
  return m;
}

odic_base_t *load(const dicwriter::Bytes &bytes) {
  tw::MemReader in(bytes.data(), bytes.size());
  return odic_base_load(in);
}

void release_engine() {
  for (int i = 0; i < 2; ++i) {
    orec_delete(engine.rec[i]);
    odic_base_delete(engine.base[i]);
  }
  engine = Engine{};
}

int32_t read_i32(const uint8_t *p) { return tw::le_i32(p); }

// Keeps a value in a small range around the interesting limits.
int32_t fold(int32_t v, int32_t span, int32_t low) {
  const int64_t m = ((int64_t{v} % span) + span) % span;
  return static_cast<int32_t>(m + low);
}

dicwriter::Bytes seed(uint8_t selector, int32_t x, int32_t y, int32_t w, int32_t h, int32_t count,
                      const std::vector<uint8_t> &bits) {
  dicwriter::Bytes out;
  dicwriter::put_u8(out, selector);
  for (int32_t v : {x, y, w, h, count}) dicwriter::put_i32(out, v);
  dicwriter::put_u8(out, 1);
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  tw::mem_fail_after(0, false);
  Random r;
  engine.base[0] = load(dicwriter::write_grad(model(2, 20, r)));
  engine.base[1] = load(dicwriter::write_grad(model(6, 6, r)));
  if (engine.base[0] == nullptr || engine.base[1] == nullptr) {
    std::fprintf(stderr, "fuzz_grad_recognition: the writer-made dictionaries did not load\n");
    std::abort();
  }
  engine.rec[0] = orec_new(engine.base[0], nullptr);
  engine.rec[1] = orec_new(engine.base[1], nullptr);
  if (engine.rec[0] == nullptr || engine.rec[1] == nullptr) std::abort();
  std::atexit(release_engine);

  if (const char *dir = std::getenv("TARNWICK_WRITE_SEEDS")) {
    const std::vector<uint8_t> blot = {0x00, 0x3C, 0x7E, 0xFF, 0xE7, 0xC3, 0x81, 0x18};
    const std::string d(dir);
    dicwriter::write_file(d + "/gen2", seed(0x00, 3, 2, 20, 24, 8, blot));
    dicwriter::write_file(d + "/gen6_wide", seed(0x01, 7, 0, 266, 40, 3, blot));
    dicwriter::write_file(d + "/checker", seed(0x00, 0, 0, 200, 200, 10, {0xAA, 0x55}));
    dicwriter::write_file(d + "/tiny", seed(0x01, 1, 1, 4, 5, 0, {0xFF}));
    dicwriter::write_file(d + "/failing_new", seed(0x02, 0, 0, 8, 8, 8, blot));
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  constexpr size_t head = 1 + 5 * 4 + 1;
  if (size < head || size > (1u << 20)) return 0;
  tw::mem_fail_after(0, false);

  const uint8_t selector = data[0];
  const int which = selector & 1;
  const int32_t x = fold(read_i32(data + 1), 40, -2);
  const int32_t y = fold(read_i32(data + 5), 40, -2);
  const int32_t w = fold(read_i32(data + 9), 290, -5);
  const int32_t h = fold(read_i32(data + 13), 290, -5);
  const int32_t count = fold(read_i32(data + 17), 40, -5);
  const int32_t extra = data[21] % 4;
  const uint8_t *fill = data + head;
  const size_t fill_size = size - head;

  if (selector & 2) {
    // Creation under a failing allocation: nothing or a whole recognizer.
    tw::mem_fail_after(1 + data[21] % 8, (selector & 4) != 0);
    orec_t *rec = orec_new(engine.base[which], nullptr);
    tw::mem_fail_after(0, false);
    if (rec != nullptr) require(orec_delete(rec) == 0);
  }

  // The bitmap holds exactly the bytes of the rectangle: rows 0 .. y + h - 1,
  // the last one ending at the rectangle's last byte.
  const int32_t right = (x > 0 ? x : 0) + (w > 0 ? w : 1);
  const int32_t bpr = (right + 7) / 8 + extra;
  const int32_t rows = (y > 0 ? y : 0) + (h > 0 ? h : 1);
  const size_t bytes = static_cast<size_t>(rows - 1) * bpr + static_cast<size_t>((right - 1) / 8) + 1;
  std::vector<uint8_t> bits(bytes);
  for (size_t i = 0; i < bytes; ++i) bits[i] = fill_size > 0 ? fill[i % fill_size] : 0;

  const orec_image_t image{bits.data(), bpr, right, rows};
  const orec_rect_t rect{x, y, w, h};
  uint16_t codes[48], scores[48];
  const long allocations = tw::mem_total_allocs();
  const int32_t status = orec_recognition(engine.rec[which], &image, &rect, codes, scores, count);
  require(tw::mem_total_allocs() == allocations);
  require(status == 0 || status == OREC_ERR_RECT_TOO_LARGE || status == OREC_ERR_RECT_TOO_SMALL);
  if (status == 0) {
    // At most 8 candidates remain; the output is padded up to the eighth.
    for (int32_t t = 0; t < 8; ++t) require(scores[t] <= 10000);
  }
  return 0;
}
