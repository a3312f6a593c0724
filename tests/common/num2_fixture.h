// Generation-2 numeral dictionaries for the tests: writer-made models with
// distinct values in every field.
#pragma once

#include <cstdint>
#include <vector>

#include "num2_writer.h"

namespace num2test {

// Class `c` of a model: every value depends on the class and its position.
inline dicwriter::Num2Class make_class(uint16_t code, int c) {
  dicwriter::Num2Class k;
  k.code = code;
  for (int i = 0; i < dicwriter::kNum2Dim; ++i) k.ref.push_back(static_cast<int16_t>(c * 300 + i - 20));
  for (int i = 0; i < dicwriter::kNum2Axes * dicwriter::kNum2Dim; ++i)
    k.axes.push_back(static_cast<int16_t>((i % 97) * 37 - 1500 - c));
  for (int i = 0; i < dicwriter::kNum2Axes; ++i) k.weights.push_back(static_cast<int16_t>(i * 1000 - 4000 + c));
  k.scale = static_cast<uint16_t>(0x1234 + c);
  k.offset = static_cast<uint16_t>(0xFFF0 - c);
  return k;
}

inline dicwriter::Num2Base make_model(int classes) {
  dicwriter::Num2Base m;
  for (int c = 0; c < classes; ++c) m.classes.push_back(make_class(static_cast<uint16_t>(0x30 + c), c));
  return m;
}

}  // namespace num2test
