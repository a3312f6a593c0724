// The padded pixel grid and the 2 x 2 window (quad) counter shared by the
// quad-mesh extractor families.
#pragma once

#include <cstdint>

// The grid holds at most this many bytes each way (266 pixels, padding
// included, plus a one-pixel border on each side).
inline constexpr int ofeat_grid_side = 268;

// Largest rectangle side the grid can take.
inline constexpr int ofeat_max_side = ofeat_grid_side - 2;

// Direction of a quad code: 0 horizontal, 1 rising "/", 2 vertical,
// 3 falling "\", 4 none. Code bits: 0 top-left, 1 bottom-left, 2 top-right,
// 3 bottom-right pixel, set for black.
inline constexpr int16_t ofeat_quad_direction[16] = {4, 4, 4, 2, 4, 0, 1, 1,
                                                     4, 3, 0, 3, 2, 3, 1, 4};

// Builds the pixel grid (0 white, 8 black, grid_w = W' + 2 bytes a row) of the
// rectangle of *width x *height pixels whose top row begins at bit
// bit_offset of first_byte. The rectangle is centred in white aspect padding
// inside a one-pixel white border; only the grid_w x grid_h bytes in use are
// written. On success stores the padded size W' and H' (border excluded) in
// *width and *height and returns 0. Returns -1, leaving both untouched, when
// the width is 0 or less, and also when the rectangle cannot fit the grid
// (a side above 266, a height below 1) or bit_offset is outside 0..7.
int ofeat_unpack_grid(uint8_t *grid, const uint8_t *first_byte, int bytes_per_row, int *height,
                      int bit_offset, int *width) noexcept;

// The same from a rectangle given as in the extractor contract: its top row
// at row0 and its left edge at pixel x (x below 0 is refused with -1).
inline int ofeat_unpack_rect(uint8_t *grid, const uint8_t *row0, int bytes_per_row, int *height,
                             int x, int *width) noexcept {
  if (x < 0) return -1;
  return ofeat_unpack_grid(grid, row0 + x / 8, bytes_per_row, height, x % 8, width);
}

// Counts the directions of every window whose top-left pixel lies in
// columns x0..x1 and rows y0..y1 (inclusive) into counts[0..3], wrapping
// 16-bit counters that start at 0. An empty range gives four zeros. The
// windows read columns up to x1 + 1 and rows up to y1 + 1.
void ofeat_count_quads(const uint8_t *grid, int grid_w, int x0, int x1, int y0, int y1,
                       int16_t counts[4]) noexcept;

// Counts every band cell of a grid at once, in one pass over its rows: band
// cell j * bands + i receives what ofeat_count_quads gives for columns
// col_start[i]..col_end[i] and rows row_start[j]..row_end[j]. There are 1
// to ofeat_count_bands_max bands each way, the column bands consecutive
// (col_start[i + 1] = col_end[i] + 1, empty ones included), and no band cell
// holds more than 65535 windows (true of any split of a grid into 2 or more
// even bands).
inline constexpr int ofeat_count_bands_max = 16;
void ofeat_count_bands(const uint8_t *grid, int grid_w, int bands, const int *col_start,
                       const int *col_end, const int *row_start, const int *row_end,
                       int16_t (*cells)[4]) noexcept;

// ---- The same grid as bit rows ------------------------------------------------
//
// Row r of the grid as ofeat_bit_words 64-bit words: column c in bit
// 63 - c % 64 of word c / 64 (the leftmost column in the top bit), set for
// black. Counting the windows of a row then takes a few word operations and
// popcounts per band instead of a table lookup per window.
inline constexpr int ofeat_bit_words = (ofeat_grid_side + 63) / 64;
using ofeat_bit_row = uint64_t[ofeat_bit_words];

// ofeat_unpack_grid into bit rows: the same padding, placement, refusals and
// padded sizes. Only the rows 0..H'+1 are written, each in full.
int ofeat_unpack_bits(ofeat_bit_row *rows, const uint8_t *first_byte, int bytes_per_row,
                      int *height, int bit_offset, int *width) noexcept;

// The same from a rectangle given as in the extractor contract.
inline int ofeat_unpack_bits_rect(ofeat_bit_row *rows, const uint8_t *row0, int bytes_per_row,
                                  int *height, int x, int *width) noexcept {
  if (x < 0) return -1;
  return ofeat_unpack_bits(rows, row0 + x / 8, bytes_per_row, height, x % 8, width);
}

// ofeat_count_bands over bit rows: the same band cells, the same counts.
void ofeat_count_bands_bits(const ofeat_bit_row *rows, int bands, const int *col_start,
                            const int *col_end, const int *row_start, const int *row_end,
                            int16_t (*cells)[4]) noexcept;

// For tests and benchmarks: the copies of the band counter (0 portable, 1
// with the popcount instruction, 2 with vector popcounts, both on x86 only).
// Runs copy `copy` and returns true, or false (nothing written) when the
// build has not compiled it or this processor cannot run it.
// ofeat_count_bands_bits runs the best one.
inline constexpr int ofeat_count_bands_copies = 3;
bool ofeat_count_bands_copy(int copy, const ofeat_bit_row *rows, int bands, const int *col_start,
                            const int *col_end, const int *row_start, const int *row_end,
                            int16_t (*cells)[4]) noexcept;
