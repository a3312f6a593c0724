// Generation-3/4 and generation-4 numeral dictionaries for the tests:
// writer-made models with distinct values in every field, and an
// out-of-memory loop over a loader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/test_util.h"
#include "gen34_writer.h"
#include "num4_writer.h"
#include "tarnwick.h"

namespace gen34test {

// Template value i of class c.
inline int16_t template_value(int c, int i) { return static_cast<int16_t>(c * 500 + i * 3 - 100); }

// n classes with ascending codes from 0x3021 and every array filled.
inline dicwriter::Gen3Base gen3_model(int n) {
  dicwriter::Gen3Base m;
  for (int c = 0; c < n; ++c) {
    m.codes.push_back(static_cast<uint16_t>(0x3021 + c));
    m.masks.push_back(0x01010101u * static_cast<uint32_t>(c + 1));
    m.biases.push_back(static_cast<int16_t>(c * 10 - 7));
    for (int i = 0; i < dicwriter::kGen3NeighbourWidth; ++i)
      m.neighbours.push_back(static_cast<int16_t>((c + i + 1) % n));
    for (int i = 0; i < dicwriter::kGen34TemplateValues; ++i) m.templates.push_back(template_value(c, i));
  }
  for (int i = 0; i < dicwriter::kGen34ProjDim; ++i) m.thresholds.push_back(static_cast<int16_t>(i - 12));
  for (int i = 0; i < 64 * 64; ++i) m.projection.push_back(static_cast<int16_t>(i % 251 - 125));
  return m;
}

inline dicwriter::Gen4Base gen4_model(int n, int width) {
  const dicwriter::Gen3Base g3 = gen3_model(n);
  dicwriter::Gen4Base m;
  m.codes = g3.codes;
  m.projection = g3.projection;
  m.templates = g3.templates;
  m.width = width;
  for (int c = 0; c < n; ++c)
    for (int i = 0; i < width; ++i) m.neighbours.push_back(static_cast<int16_t>((c + i + 1) % n));
  return m;
}

// A numeral model of n classes with K axes; class c's per-dimension values
// are all `per_dim` (or 2.0), its reference and axis values depend on c.
inline dicwriter::Num4Base num4_model(int n, int K, float per_dim = 2.0f) {
  dicwriter::Num4Base m;
  m.axis_count = K;
  for (int c = 0; c < n; ++c) {
    dicwriter::Num4Class k;
    k.code = static_cast<uint16_t>('0' + c);
    for (int j = 0; j < dicwriter::kNum4Dim; ++j) k.ref.push_back(0.01f * static_cast<float>((j + c * 7) % 50));
    for (int j = 0; j < K * dicwriter::kNum4Dim; ++j) k.axes.push_back(0.001f * static_cast<float>(j % 37 - c));
    k.fill_per_dim = per_dim;
    m.classes.push_back(k);
  }
  return m;
}

}  // namespace gen34test
