// Helpers of the dictionary tests: owned objects, loading from a file or a
// memory block, and a generation-6 model that has every section.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/file_map.h"
#include "common/le_read.h"
#include "common/test_util.h"
#include "dic/base.h"
#include "dic/base_load.h"
#include "dicwriter.h"
#include "tarnwick.h"

namespace dictest {

using dicwriter::Bytes;

struct BaseDeleter {
  void operator()(odic_base_t *b) const { EXPECT_EQ(odic_base_delete(b), 0); }
};
using BasePtr = std::unique_ptr<odic_base_t, BaseDeleter>;

// Turns the mapping of dictionary files on or off for a scope.
struct FileMapping {
  explicit FileMapping(bool enabled) : before(tw::file_map_enabled()) { tw::file_map_enable(enabled); }
  ~FileMapping() { tw::file_map_enable(before); }
  bool before;
};

inline BasePtr load_file(const std::string &name, const Bytes &bytes) {
  return BasePtr(odic_base_new(testutil::write_temp(name, bytes).c_str()));
}

// The out-of-memory loop over one loader, once with single and once with
// persistent failures: every failure yields NULL and leaves nothing behind.
// `check` judges how many attempts failed before the load succeeded.
inline void sweep_loader(const std::function<odic_base_t *()> &load,
                         const std::function<void(int)> &check = [](int failures) {
                           EXPECT_GT(failures, 2);
                         }) {
  for (bool persistent : {false, true}) {
    SCOPED_TRACE(persistent);
    check(testutil::sweep_alloc_failures(
        [&] {
          odic_base_t *b = load();
          if (b == nullptr) return false;
          EXPECT_EQ(odic_base_delete(b), 0);
          return true;
        },
        persistent));
  }
}

inline BasePtr load_mem(const Bytes &bytes) {
  tw::MemReader in(bytes.data(), bytes.size());
  return BasePtr(odic_base_load(in));
}

// A raw section holding the bytes of an encoded section (tag, length,
// payload), so that known sections can be placed anywhere.
inline dicwriter::RawSection raw_of(const Bytes &encoded) {
  dicwriter::RawSection s;
  s.tag = tw::le_i32(encoded.data());
  s.payload.assign(encoded.begin() + 8, encoded.end());
  return s;
}

// Three classes, a 4 x 4 x 4 mesh projected to 16 values, fine method '"'
// with two axes, and every other section: coarse, groups, biases, bigram
// tables and score parameters.
inline dicwriter::Gen6Base full_model() {
  dicwriter::Gen6Base m;
  m.tag = "JA";
  m.codes = {0x2422, 0x2424, 0x2426};
  m.raw_dim = 64;
  m.proj_dim = 16;
  m.projection = std::vector<int16_t>(64 * 64);
  for (int i = 0; i < 64 * 64; ++i) (*m.projection)[i] = static_cast<int16_t>(i * 7 - 9000);
  m.fine_method = '"';
  m.axis_count = 2;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 16 + 2 * 17; ++i) m.templates.push_back(static_cast<int16_t>(c * 1000 - i));
  m.coarse = dicwriter::Coarse{std::vector<int16_t>(16, -3), {0x11111111u, 0x2u, 0x80000000u}};
  dicwriter::Expansion e;
  e.method = 'B';
  e.params = {1000, 2000, 1400, 1400, 5};
  e.width = 2;
  e.group_sizes = {1, 2, 0};
  e.group_starts = {0, 1, 6};
  e.group_members = {1, 0, 2, 0, 0, 0};
  m.expansion = e;
  m.biases = std::vector<int16_t>{-5, 0, 300};
  m.bigram = dicwriter::Bigram{{0, 1, 3}, {1, 2, 1}, {{1, 10}, {0, 20}, {2, 30}, {0, 40}}};
  m.score = std::array<int32_t, 3>{-20, 100000, 2};
  return m;
}

// The file of `m` with the fine-method section moved to the end, so that
// every proper prefix of it lacks a complete fine section.
inline Bytes fine_last(dicwriter::Gen6Base m) {
  dicwriter::RawSection fine = raw_of(dicwriter::encode_fine(m));
  m.fine_method = 0;
  m.after.push_back(fine);
  return dicwriter::write_gen6(m);
}

}  // namespace dictest
