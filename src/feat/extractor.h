// The extractor contract: every feature extractor is a plain function of
// seven arguments that turns a rectangle of a 1-bit bitmap into a vector.
#pragma once

#include <cstdint>

// row0: first byte of the rectangle's top row (image + y * bytes_per_row);
// x: the rectangle's left edge in pixels; out: the vector to fill (int16_t
// for types 0, 1 and 3, float for type 2); work: the work area of the size
// ofeat_select reported, or nullptr. Returns 0, or -1 on failure.
using ofeat_extractor_fn = int (*)(const uint8_t *row0, int bytes_per_row, int height, int x,
                                   int width, void *out, void *work);

// Maps an extractor type and mesh geometry to its extractor, or nullptr.
// *work_size is written only when a type-2 or type-3 extractor is returned.
ofeat_extractor_fn ofeat_select(int type, int mesh_w, int mesh_h, int directions, int reserved,
                                int *work_size) noexcept;
