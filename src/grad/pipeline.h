// The gradient feature pipeline: the character rectangle is sampled to
// 64 x 64, its strokes are evened out by a line-density resampling to
// 78 x 78 and cleaned by a majority filter, and the contour directions of the
// result become 128 projected values (see grad/contour.h).
//
// All working storage is the recognizer's: the 64 x 64 image `grad_image`
// and the scratch block `grad_scratch`, whose regions hold the stages'
// images and arrays. Nothing is allocated per call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rec/recognizer.h"
#include "tarnwick.h"

// Size of the scratch block: a table of twelve 32-bit region offsets, then
// the regions one after another.
constexpr size_t ograd_scratch_size = 248656;
constexpr size_t ograd_image_size = 64 * 64;
constexpr int32_t ograd_region_count = 12;

// Regions of the scratch block.
enum ograd_region : int32_t {
  ograd_features = 0,    // 392 floats before projection
  ograd_projected = 1,   // 128 projected floats (over the start of region 2)
  ograd_framed = 2,      // the normalized image in a frame, rows of 200 bytes
  ograd_box_counts = 3,  // box counts, same geometry
  ograd_cleaned = 4,     // the cleaned 80 x 80 image (marked by the tracing)
  ograd_resampled = 5,   // the resampled 80 x 80 image
  ograd_points_x = 6,    // contour points (also the horizontal spacings)
  ograd_points_y = 7,    // (also the vertical spacings)
  ograd_codes = 8,       // direction codes (also the density map)
  ograd_counts = 9,      // direction histogram, integers (also the profiles)
  ograd_counts_f = 10,   // spare
  ograd_pooled = 11,     // pooled histogram
};

// Writes the offset table into a zero-filled block of ograd_scratch_size
// bytes.
void ograd_scratch_init(uint8_t *block) noexcept;

// Allocates the gradient storage of `rec` (image and scratch block) and
// points it at a projection by columns and its kept columns
// (odic_grad_projection_columns), which must outlive rec. False when an
// allocation fails.
bool ograd_prepare(orec_t &rec, const float *columns, const uint8_t *kept) noexcept;

// Start of a region of a block prepared by ograd_scratch_init.
uint8_t *ograd_region_of(uint8_t *block, int32_t region) noexcept;
const uint8_t *ograd_region_of(const uint8_t *block, int32_t region) noexcept;

// The 128 projected values of the last extraction.
const float *ograd_result(const orec_t &rec) noexcept;

// Computes the projected gradient feature of the rectangle into region 1 of
// rec->grad_scratch; region 0 holds the 392 values before projection. The
// pipeline is the same for generations 2 and 6. Returns 0, or -1 for a
// rectangle wider or taller than 266 pixels, smaller than 5 x 5, empty, with
// a negative origin, or for a recognizer without gradient storage.
int ograd_extract(int32_t generation, orec_t *rec, const orec_image_t *image,
                  const orec_rect_t *rect) noexcept;

// Steps of the pipeline, exposed for their tests.

// Spacing values along one line of `length` bytes (0 or 1), read every
// `step` bytes from `line`, written to out[i x out_step].
void ograd_line_spacing(const uint8_t *line, int32_t step, int32_t length, float *out,
                        int32_t out_step) noexcept;

// The line spacings of N along its 63 rows (horizontal, 64 values a row)
// and its 64 columns (vertical, in the same layout), and the line-density
// map from them: W / h or W / v, the larger, for W = 64 where h + v < 6 W,
// else 0. `framed` holds N as the pipeline frames it (N[r][c] at row r + 1,
// column c + 1 of 200-byte rows).
void ograd_line_density(const uint8_t *framed, float *horizontal, float *vertical,
                        float *density) noexcept;

// Resamples the box counts `counts` (same layout as `framed`) so that each
// of the 78 output rows and columns takes an equal share of `density`, and
// writes those above 2 as an 80 x 80 image of 0 and 1 with a zero frame
// (rows of 200 bytes). `work` holds the profiles and sample maps (1132
// bytes).
void ograd_resample(const float *density, const uint8_t *counts, uint8_t *resampled,
                    uint8_t *work) noexcept;

// Majority filter of an 80 x 80 image (rows of 200 bytes) into another,
// with the edge rules and a zero frame.
void ograd_majority_filter(const uint8_t *in, uint8_t *out) noexcept;
