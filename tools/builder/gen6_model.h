// The generation-6 model while it is being trained: everything the engine
// reads from the file, in the form the stages of the trainer fill it in, and
// its conversion into the writer's model.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dicwriter.h"

namespace builder {

struct Gen6Model {
  int n = 0, R = 0, P = 0, K = 0, method = '"';
  int feature_type = 0, mesh = 7;
  std::vector<int> group;        // n: the character (0..characters-1) of each class
  std::vector<int> equiv;        // per character: its ambiguity group (the character itself when alone)
  std::vector<int16_t> matrix;   // P x R (the first P rows of the file's matrix)
  std::vector<int16_t> refs;     // n x P
  std::vector<int16_t> axes;     // n x K x P
  std::vector<int16_t> weights;  // n x K ('"')
  std::vector<int16_t> bias;     // n, or empty
  bool coarse = false;
  std::vector<int16_t> thresholds;  // P
  std::vector<uint32_t> masks;      // n
  int expansion = 'A';
  int W = 0;
  std::vector<int16_t> neighbours;  // n x W ('A'), or the group pool ('B')
  std::vector<uint16_t> group_sizes;
  std::vector<uint32_t> group_starts;
  int32_t t1 = 0, t2 = 0, slope = 1000, offset = 0;
};

// A projected sample set: labels and P values per sample.
struct Projected {
  std::vector<int> label;
  std::vector<int16_t> y;  // N x P
  size_t size() const { return label.size(); }
};

// Samples as raw feature rows (R values each) with their character.
struct RawSet {
  std::vector<int> label;
  std::vector<int> design;    // Sample::design of each row
  std::vector<uint8_t> shapes_preselection;  // Sample::shapes_preselection of each row
  std::vector<uint16_t> raw;  // N x R
  size_t size() const { return label.size(); }
};

// The file form of `m`, whose class c has the code char_codes[m.group[c]].
// Bigram tables and the score line are the caller's to add.
dicwriter::Gen6Base to_gen6(const Gen6Model &m, const std::vector<uint16_t> &char_codes, const std::string &tag,
                            bool numeral);

// The nearest 16-bit value.
inline int16_t to_i16(double v) { return static_cast<int16_t>(std::clamp<long>(std::lround(v), -32768, 32767)); }

// printf-style formatting of up to four numbers, for the training logs.
inline std::string fmt(const char *f, double a = 0, double b = 0, double c = 0, double d = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, a, b, c, d);
  return buf;
}

}  // namespace builder
