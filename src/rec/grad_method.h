// The gradient method ('%'): the recognizer's gradient storage, the linear
// preselection 'C' and the fine stage of the quadratic distance.
#pragma once

#include <cstdint>

#include "dic/base.h"
#include "rec/recognizer.h"

// Candidates kept by the preselection 'C' and by the gradient stage.
constexpr int32_t orec_grad_preselected = 15;
constexpr int32_t orec_grad_kept = 8;

// True when a gradient dictionary's arrays are as long as its class count
// says, so that recognition stays inside them.
bool orec_grad_base_usable(const odic_base_t &base) noexcept;

// Sets the stage codes of the gradient method and prepares its storage: the
// image buffer, the scratch block and the preselection's score array. The
// projection and the class records stay the dictionary's: the recognizer
// refers to them. False when memory is exhausted.
bool orec_grad_build(orec_t &rec) noexcept;

// Preselection 'C': every selected base class gets a linear score, and the
// best 15 stay, in decreasing score. 0, or -1 when no class is selected.
int orec_preselect_c(orec_t *rec) noexcept;

// The gradient fine stage: the quadratic distance of every candidate (at
// most 15); the best 8 stay, in increasing distance. The state bytes of the
// scored classes go back to idle.
void orec_grad_stage(orec_t *rec) noexcept;

// The gradient quadratic distance of a projected feature to one class
// record and its eigenvectors by component (odic_grad_eigen_values floats,
// dic/grad_copies.h); +infinity when the logarithm's argument is not positive. The plain
// routine; the stage computes the same value with the processor's kernels.
double orec_grad_distance(const float *feature, const uint8_t *record, const float *eigen, double sigma) noexcept;
