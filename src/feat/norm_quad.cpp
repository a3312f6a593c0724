#include "feat/norm_quad.h"

#include <cstddef>
#include <cstring>

#include "feat/quad_grid.h"
#include "grad/normalize.h"

namespace {

constexpr int plane = ofeat_norm_plane;  // 64
constexpr int map_side = ofeat_norm_map;  // 63
constexpr int blocks = ofeat_norm_blocks;  // 7
constexpr int block_side = 9;             // windows per block each way
constexpr int values = 5;                 // map values 0..4
constexpr int directions = 4;
constexpr int mesh = 4;
constexpr int32_t clamp = 32767;

// The work area: the offset table, then the three planes back to back.
constexpr uint32_t table_bytes = 3 * sizeof(uint32_t);
constexpr uint32_t norm_at = table_bytes;
constexpr uint32_t sample_at = norm_at + plane * plane;
constexpr uint32_t map_at = sample_at + plane * plane;
static_assert(map_at + map_side * map_side == ofeat_norm_quad4_work_size,
              "the three planes fill the work area");
static_assert(map_side == blocks * block_side, "the blocks cover the map");

// Weights of the blocks -2..+2 rows and columns around a mesh cell's
// centre block; they add up to 64358.
constexpr int32_t weight[5][5] = {
    {0, 590, 1114, 590, 0},
    {590, 3736, 6881, 3736, 590},
    {1114, 6881, 12714, 6881, 1114},
    {590, 3736, 6881, 3736, 590},
    {0, 590, 1114, 590, 0},
};

// Map value of each quad code: 1 + its direction, or 0 for none.
struct MapValues {
  uint8_t v[16];
};
constexpr MapValues make_map_values() {
  MapValues m{};
  for (int code = 0; code < 16; ++code) {
    const int d = ofeat_quad_direction[code];
    m.v[code] = static_cast<uint8_t>(d < directions ? d + 1 : 0);
  }
  return m;
}
constexpr MapValues map_values = make_map_values();

}  // namespace

void ofeat_majority3(const uint8_t *sample, uint8_t *norm) noexcept {
  for (int r = 1; r < plane - 1; ++r) {
    const uint8_t *above = sample + (r - 1) * plane;
    const uint8_t *here = above + plane;
    const uint8_t *below = here + plane;
    // Running sum of three column sums along the row.
    int left = above[0] + here[0] + below[0];
    int mid = above[1] + here[1] + below[1];
    for (int c = 1; c < plane - 1; ++c) {
      const int right = above[c + 1] + here[c + 1] + below[c + 1];
      norm[r * plane + c] = left + mid + right > 4 ? 1 : 0;
      left = mid;
      mid = right;
    }
  }
}

void ofeat_direction_map(const uint8_t *norm, uint8_t *map) noexcept {
  for (int r = 0; r < map_side; ++r) {
    const uint8_t *top = norm + r * plane;
    const uint8_t *bottom = top + plane;
    // Quad code bits: 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right.
    // Along the row the right column of one window is the left column of
    // the next: shift it down by two and add the new right column.
    unsigned code = (top[0] | bottom[0] << 1) << 2;
    for (int c = 0; c < map_side; ++c) {
      code = code >> 2 | top[c + 1] << 2 | bottom[c + 1] << 3;
      map[r * map_side + c] = map_values.v[code];
    }
  }
}

void ofeat_block_counts(const uint8_t *map, uint8_t *counts) noexcept {
  // The five counters of a block are the bytes of one 64-bit sum (none
  // exceeds 81, so no byte carries into the next): map value v adds
  // 1 << 8v, and the sum needs no memory round trip per window.
  for (int by = 0; by < blocks; ++by)
    for (int bx = 0; bx < blocks; ++bx) {
      uint64_t packed = 0;
      for (int r = by * block_side; r < (by + 1) * block_side; ++r) {
        const uint8_t *row = map + r * map_side + bx * block_side;
        for (int c = 0; c < block_side; ++c) packed += uint64_t{1} << (8 * row[c]);
      }
      uint8_t *block = counts + (by * blocks + bx) * values;
      for (int v = 0; v < values; ++v) block[v] = static_cast<uint8_t>(packed >> (8 * v));
    }
}

void ofeat_block_weight(const uint8_t *counts, int16_t *out) noexcept {
  for (int d = 0; d < directions; ++d)
    for (int R = 0; R < mesh; ++R)
      for (int C = 0; C < mesh; ++C) {
        // At most 81 windows of a block times 64358: well inside 32 bits.
        int32_t sum = 0;
        for (int u = -2; u <= 2; ++u) {
          const int by = 2 * R + u;
          if (by < 0 || by >= blocks) continue;
          for (int w = -2; w <= 2; ++w) {
            const int bx = 2 * C + w;
            if (bx < 0 || bx >= blocks) continue;
            sum += weight[u + 2][w + 2] * counts[(by * blocks + bx) * values + d + 1];
          }
        }
        const int32_t v = sum >> 6;
        out[d * mesh * mesh + R * mesh + C] = static_cast<int16_t>(v > clamp ? clamp : v);
      }
}

int ofeat_norm_quad4(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                     void *out, void *work) noexcept {
  if (row0 == nullptr || out == nullptr || work == nullptr) return -1;
  if (width > ofeat_norm_quad4_max_side || height > ofeat_norm_quad4_max_side) return -1;
  if (width < 5 && height < 5) return -1;
  if (width <= 0 || height <= 0 || x < 0) return -1;

  auto *area = static_cast<uint8_t *>(work);
  std::memset(area, 0, ofeat_norm_quad4_work_size);
  const uint32_t offsets[3] = {norm_at, sample_at, map_at};
  std::memcpy(area, offsets, sizeof offsets);
  uint8_t *norm = area + offsets[0];
  uint8_t *sample = area + offsets[1];
  uint8_t *map = area + offsets[2];

  // Rotation 0 with a rectangle checked above: the sampling cannot fail.
  if (ograd_normalize(row0, bytes_per_row, height, x, width, sample, 0) != 0) return -1;
  ofeat_majority3(sample, norm);
  ofeat_direction_map(norm, map);
  uint8_t counts[ofeat_norm_block_counts];
  ofeat_block_counts(map, counts);
  ofeat_block_weight(counts, static_cast<int16_t *>(out));
  return 0;
}
