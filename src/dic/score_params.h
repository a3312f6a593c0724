// The five score parameters and the built-in score.
#pragma once

#include <cstdint>

struct odic_score_params {
  double s1, s2, s3, s4, s5;
};

// A score line a, b, c as a dictionary stores it.
struct odic_score_line {
  int32_t a, b, c;
};

// The score of dictionaries that bring none of their own: it falls linearly
// from 10000 at distance 1000 to 0 at distance 8000.
inline constexpr odic_score_line odic_builtin_score_line = {-10, 80000, 7};
inline constexpr odic_score_params odic_builtin_score = {
    odic_builtin_score_line.a, odic_builtin_score_line.b, odic_builtin_score_line.c,
    (odic_builtin_score_line.b - 10000.0 * odic_builtin_score_line.c) / -odic_builtin_score_line.a,
    static_cast<double>(odic_builtin_score_line.b) / -odic_builtin_score_line.a};
