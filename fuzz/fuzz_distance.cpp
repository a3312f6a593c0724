// Every compiled SIMD target against the plain distance routines on
// arbitrary vectors: the city-block and weighted projection distances and
// the differences left in the work area must agree bit for bit.
//
// Input: byte 0 gives P (0..255), byte 1 gives B (0..15); then the 16-bit
// little-endian values of a, b, the B axes and the B weights, in that order;
// values past the end of the input are 0.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dicwriter.h"
#include "rec/distance.h"

#include "fuzz_common.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Inputs {
  int32_t P = 0, B = 0;
  std::vector<int16_t> a, b, axes, weights;
};

Inputs parse(const uint8_t *data, size_t size) {
  Inputs in;
  in.P = size > 0 ? data[0] : 0;
  in.B = size > 1 ? data[1] % 16 : 0;
  size_t pos = 2;
  auto next = [&]() -> int16_t {
    uint16_t v = 0;
    if (pos + 1 < size) v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return static_cast<int16_t>(v);
  };
  for (int32_t i = 0; i < in.P; ++i) in.a.push_back(next());
  for (int32_t i = 0; i < in.P; ++i) in.b.push_back(next());
  for (int32_t i = 0; i < in.B * in.P; ++i) in.axes.push_back(next());
  for (int32_t k = 0; k < in.B; ++k) in.weights.push_back(next());
  return in;
}

dicwriter::Bytes seed(uint8_t P, uint8_t B, int16_t (*value)(int)) {
  dicwriter::Bytes out;
  dicwriter::put_u8(out, P);
  dicwriter::put_u8(out, B);
  const int count = 2 * P + B * P + B;
  for (int i = 0; i < count; ++i) dicwriter::put_i16(out, value(i));
  return out;
}

void write_seeds(const std::string &dir) {
  struct Seed {
    const char *name;
    uint8_t P, B;
    int16_t (*value)(int);
  };
  const Seed seeds[] = {
      {"small", 24, 8, [](int i) { return static_cast<int16_t>((i * 37) % 600 - 300); }},
      {"odd_length", 23, 3, [](int i) { return static_cast<int16_t>((i * 7919) % 4001 - 2000); }},
      {"extremes", 64, 8, [](int i) { return static_cast<int16_t>(i % 2 ? -32768 : 32767); }},
      {"wide", 130, 10, [](int i) { return static_cast<int16_t>(i * 2654435761u >> 16); }},
      {"empty", 0, 0, [](int) { return int16_t{0}; }},
  };
  for (const Seed &s : seeds)
    dicwriter::write_file(dir + "/" + s.name, seed(s.P, s.B, s.value));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  return fuzz_common::init_or_write_seeds(write_seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  const Inputs in = parse(data, size);
  std::vector<int32_t> plain_work(in.P + 1, 0), work(in.P + 1, 0);
  const int32_t cityblock = orec_cityblock_plain(in.a.data(), in.b.data(), in.P);
  const int32_t weighted = orec_weighted_plain(in.a.data(), in.b.data(), in.axes.data(),
                                               in.weights.data(), in.B, in.P, plain_work.data());
  for (int t = 0; t < orec_simd_target_count(); ++t) {
    check(orec_cityblock_target(t, in.a.data(), in.b.data(), in.P) == cityblock);
    std::fill(work.begin(), work.end(), 0);
    check(orec_weighted_target(t, in.a.data(), in.b.data(), in.axes.data(), in.weights.data(),
                               in.B, in.P, work.data()) == weighted);
    check(work == plain_work);
  }
  return 0;
}
