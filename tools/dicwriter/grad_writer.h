// Gradient dictionaries (generations 2 and 6): the in-memory model and its
// file bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "dic/score_params.h"
#include "dicwriter.h"

namespace dicwriter {

inline constexpr int kGradFeature = 392;     // values of the gradient feature
inline constexpr int kGradProjected = 128;   // values after projection
inline constexpr int kGradEigenpairs = 20;   // eigenpairs per class

// One class: the mean, the preselection constant, 20 eigenpairs and the
// constant added to the distance. Vectors shorter than 128 values are padded
// with zeros, so small models stay small.
struct GradClass {
  std::vector<float> mean;                        // 128 values
  double first = 0.0;                             // preselection constant
  std::array<double, kGradEigenpairs> weights{};  // eigen-weights
  std::vector<float> vectors;                     // 20 x 128 values, pair after pair
  double second = 0.0;                            // added to the distance
};

struct GradBase {
  int32_t generation = 6;        // 6: "VELKOR HW_BASE INTEL_DIC v6"; 2: the v2 magic
  std::vector<uint16_t> codes;   // class count = codes.size(), unless `count` is set
  std::optional<int32_t> count;  // written instead of codes.size()
  std::vector<float> projection;  // 128 rows of 392 values (padded with zeros)
  double sigma = 1.0;
  std::vector<GradClass> classes;  // one per code (missing ones are all zero)
  // Generation 6: the trailer, a score code and three values.
  bool trailer = true;
  int32_t score_code = 'p';
  std::array<int32_t, 3> score = {odic_builtin_score_line.a, odic_builtin_score_line.b,
                                  odic_builtin_score_line.c};
};

// Bytes of one class block and of the fixed part of a body.
inline constexpr size_t kGradClassBytes = 4 * 128 + 8 + 20 * (8 + 4 * 128) + 8;  // 10928
inline constexpr size_t kGradProjectionBytes = 4 * 392 * 128;

// The whole file: header, class count, projection, sigma, codes, class
// blocks and (generation 6, when `trailer`) the trailer.
Bytes write_grad(const GradBase &m);

}  // namespace dicwriter
