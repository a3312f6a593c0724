// Fuzzes the user dictionary loader over a memory image, then the accessors
// and a removal on whatever loaded, so that the entry geometry taken from the
// input is exercised by code that indexes with it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/alloc.h"
#include "common/le_read.h"
#include "dicwriter.h"
#include "fuzz_common.h"
#include "tarnwick.h"
#include "user/user_file.h"

namespace {

void write_seeds(const std::string &dir) {
  using dicwriter::UserDict;
  auto save = [&](const char *name, const UserDict &u) {
    dicwriter::write_file(dir + "/" + name, dicwriter::write_user(u));
  };
  UserDict g6;
  g6.generation = 6;
  g6.tag = "JA";
  g6.capacity = 4;
  g6.count = 2;
  g6.codes = {0x41, 0x42};
  g6.raw_dim = 8;
  g6.proj_dim = 4;
  g6.axis_count = 2;
  g6.method = '!';
  for (int i = 0; i < 4 * 12; ++i) g6.vectors.push_back(static_cast<int16_t>(i * 37 - 500));
  save("gen6_plain.dic", g6);
  g6.method = '"';
  g6.biases = std::vector<int16_t>{600, -3, 600, 0};
  save("gen6_weights_biases.dic", g6);
  g6.capacity = 1;
  g6.count = 0;
  g6.tag = "CN_S";
  g6.biases.reset();
  save("gen6_empty.dic", g6);

  UserDict fixed;
  fixed.generation = 3;
  fixed.count = 3;
  fixed.codes = {0x3042, 0x3044, 0x3046};
  for (int i = 0; i < 360; ++i) fixed.vectors.push_back(static_cast<int16_t>(i));
  save("gen3.dic", fixed);
  fixed.generation = 4;
  fixed.tag = "CN_T";
  fixed.biases = std::vector<int16_t>(1000, 600);
  save("gen4_biases.dic", fixed);
  fixed.generation = 2;
  fixed.biases.reset();
  save("gen2.dic", fixed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  return fuzz_common::init_or_write_seeds(write_seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  tw::mem_fail_after(0, false);
  tw::MemReader in(data, size);
  odic_user_t *user = odic_user_load(in, 1);
  // Some inputs also go as a file, read only, through the public loader: the
  // same verdict and the same entries.
  static fuzz_common::InputFile file("fuzz-user-new");
  const char *path = fuzz_common::InputFile::picks(data, size, 8) ? file.hold(data, size) : nullptr;
  if (path != nullptr) {
    odic_user_t *from_file = odic_user_new(path, 0);
    if ((from_file == nullptr) != (user == nullptr)) std::abort();
    if (from_file != nullptr) {
      if (odic_user_num(from_file) != odic_user_num(user)) std::abort();
      for (int32_t i = 1; i <= odic_user_num(user); ++i)
        if (odic_user_code(from_file, i) != odic_user_code(user, i)) std::abort();
      if (odic_user_delete(from_file) != 0) std::abort();
    }
  }
  if (user == nullptr) return 0;
  const int32_t n = odic_user_num(user);
  uint32_t sum = 0;
  for (int32_t i = 0; i <= n + 1; ++i) sum += odic_user_code(user, i);
  if (n > 0) {
    // Remove the entry that the input's first byte picks.
    if (odic_user_remove(user, 1 + data[0] % n) != 0) std::abort();
    if (odic_user_num(user) != n - 1) std::abort();
  }
  if (odic_user_delete(user) != 0) std::abort();
  (void)sum;
  return 0;
}
