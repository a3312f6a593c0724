// A small generation-6 dictionary model for tests that need a working
// recognizer but not particular templates: a 4 x 4 x 4 quad mesh (64 raw
// values, no projection), fine method '!' with one axis per class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dicwriter.h"

namespace testutil {

inline dicwriter::Gen6Base gen6_model(const std::vector<uint16_t> &codes,
                                      const std::string &tag = "BET") {
  dicwriter::Gen6Base m;
  m.tag = tag;
  m.codes = codes;
  m.raw_dim = m.proj_dim = 64;
  m.feature_type = 0;
  m.mesh_w = m.mesh_h = m.directions = 4;
  m.fine_method = '!';
  m.axis_count = 1;
  for (size_t c = 0; c < codes.size(); ++c) {
    // Distinct reference vectors, so every class has its own distance.
    for (int i = 0; i < 64; ++i) m.templates.push_back(static_cast<int16_t>(c * 40 + i));
    for (int i = 0; i < 64; ++i) m.templates.push_back(0);
  }
  return m;
}

// A generation-6 user dictionary that fits gen6_model: `capacity` slots of
// which the first codes.size() are in use.
inline dicwriter::UserDict gen6_user_model(const std::vector<uint16_t> &codes, int32_t capacity,
                                           const std::string &tag = "BET") {
  dicwriter::UserDict u;
  u.generation = 6;
  u.tag = tag;
  u.capacity = capacity;
  u.count = static_cast<int32_t>(codes.size());
  u.codes = codes;
  u.raw_dim = u.proj_dim = 64;
  u.axis_count = 1;
  u.method = '!';
  u.vectors.assign(static_cast<size_t>(capacity) * 128, 0);
  for (size_t s = 0; s < codes.size(); ++s)
    for (int i = 0; i < 64; ++i) u.vectors[s * 128 + i] = static_cast<int16_t>(s * 40 + 20 + i);
  return u;
}

}  // namespace testutil
