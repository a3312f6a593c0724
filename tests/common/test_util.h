// Shared helpers of the test suite: temporary files, leak checks, the
// allocation-failure sweep and a small 1-bit bitmap.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "dicwriter.h"
#include "tarnwick.h"

namespace testutil {

// A fresh path in the test's temporary folder (unique per process and name).
std::string temp_path(const std::string &name);

// Writes bytes to temp_path(name) and returns the path.
std::string write_temp(const std::string &name, const dicwriter::Bytes &bytes);

// Fails the test when the engine's live heap blocks differ at scope exit.
class LeakCheck {
 public:
  LeakCheck() : before_(tw::mem_live_blocks()) {}
  ~LeakCheck() { EXPECT_EQ(tw::mem_live_blocks(), before_) << "engine heap blocks leaked"; }

 private:
  long before_;
};

// The out-of-memory loop: for n = 1, 2, ... makes allocation n fail (and,
// with `persistent`, every one after it) and runs `attempt`, which returns
// true when the call succeeded. Every failed attempt must leave no engine
// block behind; `attempt` must release whatever a successful call made.
// Stops at the first success and returns the number of failing attempts.
int sweep_alloc_failures(const std::function<bool()> &attempt, bool persistent = false,
                         int limit = 100000);

// orec_new(base, user) under single, then persistent allocation failures: a
// failed creation leaves both dictionaries unattached. `check` judges how
// many attempts failed before a recognizer was made.
void sweep_recognizer_creation(odic_base_t *base, odic_user_t *user,
                               const std::function<void(int)> &check);

// A 1-bit bitmap, most significant bit leftmost, set bit = ink.
struct Bitmap {
  int width = 0, height = 0, bytes_per_row = 0;
  std::vector<uint8_t> bits;
  Bitmap() = default;
  Bitmap(int w, int h, int bpr = 0)
      : width(w), height(h), bytes_per_row(bpr > 0 ? bpr : (w + 7) / 8),
        bits(static_cast<size_t>(bytes_per_row) * h, 0) {}
  void set(int x, int y, bool ink = true) {
    uint8_t &b = bits[static_cast<size_t>(y) * bytes_per_row + x / 8];
    uint8_t m = static_cast<uint8_t>(0x80 >> (x % 8));
    b = ink ? (b | m) : (b & ~m);
  }
  bool get(int x, int y) const {
    return bits[static_cast<size_t>(y) * bytes_per_row + x / 8] & (0x80 >> (x % 8));
  }
  void fill_rect(int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) set(x, y);
  }
  orec_image_t image() const { return {bits.data(), bytes_per_row, width, height}; }
};

}  // namespace testutil
