// The normalized four-direction extractor (extractor type 3): the rectangle
// point-sampled to 62 x 62, cleaned by a 3 x 3 majority filter, its 2 x 2
// window directions counted in 7 x 7 blocks and folded into a 4 x 4 mesh
// with a fixed weight table, so that the vector does not depend on the
// rectangle's size.
#pragma once

#include <cstdint>

// Size of the work area that the extractor needs (and ofeat_select
// reports): a table of three 32-bit plane offsets, then the normalized
// plane (64 x 64), the sample plane (64 x 64) and the direction map
// (63 x 63), all bytes.
inline constexpr int ofeat_norm_quad4_work_size = 12173;

// Largest rectangle side the extractor takes.
inline constexpr int ofeat_norm_quad4_max_side = 266;

// Extractor entry (see ofeat_extractor_fn). `out` receives 64 int16_t
// values 0..32767, out[d * 16 + R * 4 + C] for quad direction d (0
// horizontal, 1 rising "/", 2 vertical, 3 falling "\"), mesh row R from the
// top and mesh column C from the left. `work` is a block of
// ofeat_norm_quad4_work_size bytes, any alignment; it is cleared on every
// call, so its contents do not carry over. Returns 0, or -1 with the output
// and the work area untouched when row0, out or work is NULL, the width or
// height is above 266, both are below 5, either is 0 or less, or x is
// negative. x and bytes_per_row are used at full width.
int ofeat_norm_quad4(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *work) noexcept;

// ---- The steps after the sampling, in order (exposed for tests) ----------

// Side of the sample and normalized planes, and of the direction map.
inline constexpr int ofeat_norm_plane = 64;
inline constexpr int ofeat_norm_map = 63;

// Block counts: 7 x 7 blocks of 9 x 9 map windows, five counters each (one
// per map value 0..4), counter (by * 7 + bx) * 5 + v.
inline constexpr int ofeat_norm_blocks = 7;
inline constexpr int ofeat_norm_block_counts = ofeat_norm_blocks * ofeat_norm_blocks * 5;

// norm(r, c) for r, c in 1..62 is 1 when the nine sample-plane values
// around (r, c) add up to more than 4, else 0; the outer ring of `norm` is
// left as it is. Both planes are 64 x 64 bytes of 0 or 1.
void ofeat_majority3(const uint8_t *sample, uint8_t *norm) noexcept;

// The direction map: for every 2 x 2 window of the normalized plane with
// top-left pixel (c, r), 0 <= r, c <= 62, 1 + its quad direction, or 0 for
// none. `map` has 63 x 63 bytes.
void ofeat_direction_map(const uint8_t *norm, uint8_t *map) noexcept;

// Counts the map values of every block into `counts`
// (ofeat_norm_block_counts bytes).
void ofeat_block_counts(const uint8_t *map, uint8_t *counts) noexcept;

// The 64 output values: for direction d (map value d + 1) and mesh cell
// (R, C), the 5 x 5 weighted sum of the counts around block (2R, 2C),
// blocks outside the 7 x 7 left out, shifted right by 6 and clamped to
// 32767.
void ofeat_block_weight(const uint8_t *counts, int16_t *out) noexcept;
