// Fixtures of the recognizer tests: writer-made dictionaries loaded through
// the public calls, and a recognizer over them, released in the order the
// library requires.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/gen6_fixture.h"
#include "common/test_util.h"
#include "dicwriter.h"
#include "rec/recognizer.h"
#include "tarnwick.h"

namespace rectest {

inline odic_base_t *load_base(const std::string &name, const dicwriter::Gen6Base &m) {
  return odic_base_new(testutil::write_temp(name + ".dic", dicwriter::write_gen6(m)).c_str());
}

inline odic_user_t *load_user(const std::string &name, const dicwriter::UserDict &u,
                              int32_t writable = 0) {
  return odic_user_new(testutil::write_temp(name + ".usr", dicwriter::write_user(u)).c_str(),
                       writable);
}

// A base dictionary, an optional user dictionary and a recognizer.
struct Setup {
  odic_base_t *base = nullptr;
  odic_user_t *user = nullptr;
  orec_t *rec = nullptr;
  Setup(const std::string &name, const dicwriter::Gen6Base &m,
        const dicwriter::UserDict *u = nullptr) {
    base = load_base(name, m);
    EXPECT_NE(base, nullptr) << name;
    if (u != nullptr) {
      user = load_user(name, *u);
      EXPECT_NE(user, nullptr) << name;
    }
    if (base != nullptr) rec = orec_new(base, user);
    EXPECT_NE(rec, nullptr) << name;
  }
  ~Setup() {
    if (rec != nullptr) EXPECT_EQ(orec_delete(rec), 0);
    if (user != nullptr) EXPECT_EQ(odic_user_delete(user), 0);
    if (base != nullptr) EXPECT_EQ(odic_base_delete(base), 0);
  }
  bool ok() const { return rec != nullptr; }
};

// A generation-6 model with P = 8 projected dimensions (the projection takes
// raw value 8j as component j) and one zero axis per class. Class c's
// reference vector is refs[c] in component 0 and 0 elsewhere, so the coarse
// distance of a sample (F, 0, ..., 0) to class c is |F - refs[c]|.
inline dicwriter::Gen6Base small_model(const std::vector<int16_t> &refs) {
  dicwriter::Gen6Base m;
  m.raw_dim = 64;
  m.proj_dim = 8;
  m.feature_type = 0;
  m.mesh_w = m.mesh_h = m.directions = 4;
  std::vector<int16_t> projection(64 * 64, 0);
  for (int j = 0; j < 8; ++j) projection[static_cast<size_t>(j) * 64 + j * 8] = 4096;
  m.projection = projection;
  m.fine_method = '!';
  m.axis_count = 1;
  for (size_t c = 0; c < refs.size(); ++c) {
    m.codes.push_back(static_cast<uint16_t>('a' + c));
    m.templates.push_back(refs[c]);
    for (int i = 1; i < 16; ++i) m.templates.push_back(0);  // rest of ref, zero axis
  }
  return m;
}

// Sets the projected sample to (f0, 0, ..., 0).
inline void set_sample(orec_t *rec, int16_t f0) {
  int16_t *f = rec->proj16();
  for (int32_t i = 0; i < rec->base->proj_dim; ++i) f[i] = 0;
  f[0] = f0;
}

// The class indices of the candidate list, in order.
inline std::vector<int> candidate_classes(const orec_t *rec) {
  std::vector<int> out;
  for (int32_t i = 0; i < rec->candidate_count; ++i)
    out.push_back(rec->candidates[static_cast<size_t>(i)].class_index);
  return out;
}

// A bitmap with a filled block and a stroke, enough ink for every extractor.
inline testutil::Bitmap blot(int w, int h, int x0, int y0, int bw, int bh) {
  testutil::Bitmap bm(w, h);
  bm.fill_rect(x0, y0, bw, bh);
  for (int i = 0; i < bw && i < bh; ++i) bm.set(x0 + i, y0 + bh - 1 - i, false);
  return bm;
}

}  // namespace rectest
