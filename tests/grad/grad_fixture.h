// Writer-made gradient dictionaries with random but fixed contents, and a
// recognizer over them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/grad_model.h"
#include "common/test_util.h"
#include "grad_writer.h"
#include "rec/recognizer.h"
#include "tarnwick.h"

namespace gradtest {

// The random classes of random_grad_classes with the score line
// -10, 80000, 7 under the code 'p'.
inline dicwriter::GradBase random_model(int n, uint64_t seed, int32_t generation = 2) {
  dicwriter::GradBase m = random_grad_classes(n, seed, generation);
  m.score_code = 'p';
  m.score = {-10, 80000, 7};
  return m;
}

// A loaded gradient dictionary and a recognizer over it.
struct Setup {
  odic_base_t *base = nullptr;
  orec_t *rec = nullptr;
  Setup(const std::string &name, const dicwriter::GradBase &m) {
    base = odic_base_new(testutil::write_temp(name + ".dic", dicwriter::write_grad(m)).c_str());
    EXPECT_NE(base, nullptr) << name;
    if (base != nullptr) rec = orec_new(base, nullptr);
    EXPECT_NE(rec, nullptr) << name;
  }
  ~Setup() {
    if (rec != nullptr) EXPECT_EQ(orec_delete(rec), 0);
    if (base != nullptr) EXPECT_EQ(odic_base_delete(base), 0);
  }
  bool ok() const { return rec != nullptr; }
};

// A glyph-like bitmap: a ring with a bar through it, inside a margin.
inline testutil::Bitmap glyph(int w, int h, int margin = 2) {
  testutil::Bitmap b(w + 2 * margin, h + 2 * margin);
  const double cx = margin + (w - 1) / 2.0, cy = margin + (h - 1) / 2.0;
  const double rx = w * 0.45, ry = h * 0.45;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = (margin + x - cx) / rx, dy = (margin + y - cy) / ry;
      const double r2 = dx * dx + dy * dy;
      const bool ring = r2 <= 1.0 && r2 >= 0.55;
      const bool bar = y >= h / 2 - h / 12 && y <= h / 2 + h / 12 && x >= w / 5;
      if (ring || bar) b.set(margin + x, margin + y);
    }
  return b;
}

}  // namespace gradtest
