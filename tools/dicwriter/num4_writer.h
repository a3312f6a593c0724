// Generation-4 numeral dictionaries: the in-memory model and its file bytes
// (also the bytes of a memory image, which the reader takes without its
// sections).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dicwriter.h"
#include "gen34_writer.h"

namespace dicwriter {

inline constexpr int kNum4Dim = 576;  // 6 x 6 mesh, 16 directions

// One class. Vectors shorter than their full length are padded with zeros;
// an empty per_dim is written as `fill_per_dim` in every dimension.
struct Num4Class {
  uint16_t code = 0;
  std::vector<float> ref;      // 576
  std::vector<float> per_dim;  // 576
  std::vector<float> axes;     // K x 576
  float fill_per_dim = 1.0f;
};

struct Num4Base {
  int32_t axis_count = 0;  // K
  std::vector<Num4Class> classes;
  std::optional<int32_t> count;      // written instead of classes.size()
  std::vector<int32_t> per_class;    // n values after the classes (padded with 0)
  std::vector<Gen4Section> sections;
  Bytes trailer;
};

Bytes write_num4(const Num4Base &m);

}  // namespace dicwriter
