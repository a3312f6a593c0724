// Generation-2 numeral dictionaries: the in-memory model and its file bytes
// (also the bytes of a memory image).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dicwriter.h"

namespace dicwriter {

inline constexpr int kNum2Dim = 64;   // values of the raw vector and of each template vector
inline constexpr int kNum2Axes = 10;  // axis vectors per class
inline constexpr size_t kNum2RecordBytes = 2 * (kNum2Dim + kNum2Axes * (kNum2Dim + 1)) + 6;  // 1434

// One class record. Vectors shorter than their full length are padded with
// zeros, so small models stay small.
struct Num2Class {
  uint16_t code = 0;
  std::vector<int16_t> ref;      // 64 values
  std::vector<int16_t> axes;     // 10 x 64 values, axis after axis
  std::vector<int16_t> weights;  // 10 values
  uint16_t scale = 0;
  uint16_t offset = 0;
};

struct Num2Base {
  std::string magic = kNumV2;    // header text at offset 0
  std::vector<Num2Class> classes;
  std::optional<int32_t> count;  // written instead of classes.size()
};

// The record bytes of one class.
Bytes encode_num2_class(const Num2Class &c);

// The whole file: header, class count, one record per class.
Bytes write_num2(const Num2Base &m);

}  // namespace dicwriter
