// The score line of a dictionary: the engine maps a distance d to the score
// (a d + b) / c, clamped to 0..10000.
#pragma once

#include <array>
#include <cstdint>

namespace builder {

// The line that gives 10000 up to distance `full` and 0 from distance `zero`
// on, falling linearly between: a = -10000, b = 10000 zero, c = zero - full
// (exact at both ends). `zero` is taken as full + 1 when it is not above
// `full`. False when `full` is negative or b does not fit 32 bits.
bool score_line(int64_t full, int64_t zero, std::array<int32_t, 3> &line);

}  // namespace builder
