// The projection of the gradient feature (ograd_project) as a vector kernel,
// compiled for every instruction set the SIMD library supports. Each lane
// holds one output row and adds its 392 products in the plain order, so
// every target returns exactly what the plain routine returns.
#pragma once

#include <cstdint>

using ograd_project_fn = void (*)(const float *matrix, const float *feature, float *out);

// Number of compiled targets this processor runs (best first), and the name
// of target `index` ("plain" for any index out of range).
int ograd_simd_target_count() noexcept;
const char *ograd_simd_target_name(int index) noexcept;

// The projection of target `index`; the plain ograd_project for any other
// index (e.g. -1).
ograd_project_fn ograd_project_target(int index) noexcept;

// The projection the pipeline uses: the best target's unless a test has
// forced another with ograd_force_target (-1 for the plain routine).
ograd_project_fn ograd_project_current() noexcept;
void ograd_force_target(int index) noexcept;
