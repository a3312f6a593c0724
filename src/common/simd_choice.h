// The one choice of kernels that every SIMD routine family follows, for
// tests and benchmarks (defined in simd_targets.cpp).
#pragma once

namespace tw {

// The kernels that every SIMD routine family runs, process-wide: by default
// (simd_best) each family its best target, the integer distances once the
// processor check has run; simd_plain, the plain routines of every family;
// an index 0, 1, ... the kernels of that usable target (best first, the
// order of simd_target_table) in every family, the plain ones for an index
// past the last. For tests and benchmarks; recognition never changes it.
inline constexpr int simd_best = -2;
inline constexpr int simd_plain = -1;
void simd_force(int choice) noexcept;
int simd_forced() noexcept;

}  // namespace tw
