// Contour tracing, direction codes, the direction histogram and the steps
// that turn it into the 128 projected values of the gradient method.
//
// Floating-point steps compute in double precision and store 32-bit floats,
// in the summation orders given below, so that every build gives the same
// values.
#include "grad/contour.h"

#include <bit>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Neighbour directions 0..7, counter-clockwise from the right; dy -1 is the
// row above.
constexpr int32_t step_dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int32_t step_dy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// The byte offsets of the neighbours in directions 0..15 (k and k + 8 the
// same).
constexpr ptrdiff_t step_offset[16] = {
    1, 1 - ograd_image_stride, -ograd_image_stride, -1 - ograd_image_stride, -1, -1 + ograd_image_stride,
    ograd_image_stride, 1 + ograd_image_stride,
    1, 1 - ograd_image_stride, -ograd_image_stride, -1 - ograd_image_stride, -1, -1 + ograd_image_stride,
    ograd_image_stride, 1 + ograd_image_stride};

// Marks left in the image by the tracing.
constexpr uint8_t mark_start = 253;
constexpr uint8_t mark_traced = 3;
constexpr uint8_t mark_isolated = 2;

constexpr int32_t terminator = -1;

// Ink may only lie inside the frame; outside it every pixel counts as
// background, so a stray frame pixel can never lead the tracing outside the
// image.
inline bool inside(int32_t x, int32_t y) {
  return x >= 1 && x < ograd_image_side - 1 && y >= 1 && y < ograd_image_side - 1;
}

inline uint8_t pixel(const uint8_t *image, int32_t x, int32_t y) {
  return inside(x, y) ? image[static_cast<size_t>(y) * ograd_image_stride + static_cast<size_t>(x)]
                      : 0;
}

}  // namespace

namespace {

// The tracing, with the frame test of every neighbour read (`checked`) or,
// when the frame holds no ink, without it: every neighbour of a pixel inside
// the frame lies within the image, and frame pixels read 0 either way.
template <bool checked>
int32_t trace(uint8_t *image, int32_t *xs, int32_t *ys, int32_t capacity) noexcept {
  int32_t count = 0;
  auto push = [&](int32_t x, int32_t y) {
    xs[count] = x;
    ys[count] = y;
    ++count;
  };
  auto at = [&](int32_t x, int32_t y) -> uint8_t & {
    return image[static_cast<size_t>(y) * ograd_image_stride + static_cast<size_t>(x)];
  };
  auto read = [&](int32_t x, int32_t y) -> uint8_t {
    if constexpr (checked) return pixel(image, x, y);
    return at(x, y);
  };

  // Traces the contour that starts at (x, y) if that pixel is untraced ink
  // with background among its four neighbours; false once the lists are full.
  auto from = [&](int32_t x, int32_t y) -> bool {
    if (at(x, y) != 1) return true;
    int32_t d;
    if (read(x + 1, y) == 0) d = 0;
    else if (read(x, y - 1) == 0) d = 2;
    else if (read(x - 1, y) == 0) d = 4;
    else if (read(x, y + 1) == 0) d = 6;
    else return true;  // interior pixel

    // Every point is written with room left for the terminator after it.
    if (count + 2 > capacity) return false;
    at(x, y) = mark_start;
    push(x, y);
    int32_t cx = x, cy = y;
    for (;;) {
      int32_t j = -1;
      if constexpr (checked) {
        for (int32_t t = 7; t >= 0; --t) {
          const int32_t dir = (d + t) & 7;
          if (read(cx + step_dx[dir], cy + step_dy[dir]) != 0) {
            j = dir;
            break;
          }
        }
      } else {
        // The neighbours by their offsets from the pixel, directions d + 7
        // down to d taken from the doubled table without wrapping.
        const uint8_t *p = &at(cx, cy);
        for (int32_t dir = d + 7; dir >= d; --dir)
          if (p[step_offset[dir]] != 0) {
            j = dir & 7;
            break;
          }
      }
      if (j < 0) {
        at(cx, cy) = mark_isolated;
        push(terminator, terminator);
        return true;
      }
      cx += step_dx[j];
      cy += step_dy[j];
      const uint8_t previous = at(cx, cy);
      at(cx, cy) = mark_traced;
      d = (j + 4) & 7;
      if (count + 2 > capacity) {
        // The lists are full: cut this contour off here and stop.
        push(terminator, terminator);
        return false;
      }
      push(cx, cy);
      if (previous == mark_start) {
        push(terminator, terminator);
        return true;
      }
    }
  };

  constexpr int32_t last = ograd_image_side - 2;  // the last column and row inside the frame
#if defined(__SSE2__)
  if constexpr (!checked) {
    // Sixteen pixels at a time, only the ink pixels with background among
    // their four neighbours (the tracing turns ink into other ink, so that
    // set holds throughout); each is tested again when its turn comes, as
    // a contour traced before may have passed it.
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    for (int32_t y = 1; y <= last; ++y) {
      const uint8_t *row = image + static_cast<size_t>(y) * ograd_image_stride;
      for (int32_t x0 = 1; x0 <= last; x0 += 16) {
        auto load = [&](const uint8_t *p) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x0));
        };
        const __m128i here = load(row);
        const __m128i open = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(load(row + 1), zero), _mm_cmpeq_epi8(load(row - 1), zero)),
            _mm_or_si128(_mm_cmpeq_epi8(load(row - ograd_image_stride), zero),
                         _mm_cmpeq_epi8(load(row + ograd_image_stride), zero)));
        auto bits = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, one), open)));
        if (last - x0 < 15) bits &= (1u << (last - x0 + 1)) - 1;  // columns past the frame
        for (; bits != 0; bits &= bits - 1)
          if (!from(x0 + std::countr_zero(bits), y)) return count;
      }
    }
    return count;
  }
#endif
  for (int32_t y = 1; y <= last; ++y)
    for (int32_t x = 1; x <= last; ++x)
      if (!from(x, y)) return count;
  return count;
}

bool frame_is_clear(const uint8_t *image) noexcept {
  constexpr int32_t last = ograd_image_side - 1;
  const uint8_t *bottom = image + static_cast<size_t>(last) * ograd_image_stride;
  uint8_t any = 0;
  for (int32_t i = 0; i < ograd_image_side; ++i) any |= image[i] | bottom[i];
  for (int32_t y = 1; y < last; ++y) {
    const uint8_t *row = image + static_cast<size_t>(y) * ograd_image_stride;
    any |= row[0] | row[last];
  }
  return any == 0;
}

}  // namespace

int32_t ograd_trace_contours(uint8_t *image, int32_t *xs, int32_t *ys, int32_t capacity) noexcept {
  return frame_is_clear(image) ? trace<false>(image, xs, ys, capacity)
                               : trace<true>(image, xs, ys, capacity);
}

int32_t ograd_direction_code(int32_t dx, int32_t dy) noexcept {
  static constexpr int8_t table[5][5] = {
      {6, 5, 4, 3, 2},       // dy -2
      {7, 6, 4, 2, 1},       // dy -1
      {8, 8, -1, 0, 0},      // dy 0
      {9, 10, 12, 14, 15},   // dy +1
      {10, 11, 12, 13, 14},  // dy +2
  };
  if (dx < -2 || dx > 2 || dy < -2 || dy > 2) return -1;
  return table[dy + 2][dx + 2];
}

void ograd_contour_directions(const int32_t *xs, const int32_t *ys, int32_t count,
                              int32_t *codes) noexcept {
  auto is_point = [&](int32_t k) { return k < count && xs[k] != terminator; };
  int32_t first = 0;  // first entry of the current contour
  for (int32_t k = 0; k < count; ++k) {
    if (!is_point(k)) {
      codes[k] = -1;
      first = k + 1;
      continue;
    }
    if (!is_point(k + 1)) {
      codes[k] = -1;
      continue;
    }
    // Points are taken cyclically within the contour: past its end comes its
    // second point (the start point is repeated at the end).
    const int32_t ahead = is_point(k + 2) ? k + 2 : first + 1;
    codes[k] = ograd_direction_code(xs[ahead] - xs[k], ys[ahead] - ys[k]);
  }
}

namespace {

// The histogram cell (0..12) of a coordinate: 13 cells over the 77 pixels
// from coordinate 1 on.
constexpr int32_t cell_by_division(int32_t v) {
  const double side = 77.0 / 13.0 > 1.0 ? 77.0 / 13.0 : 1.0;
  const double q = (v - 1) / side;
  if (!(q > 0.0)) return 0;
  const int32_t c = static_cast<int32_t>(q > 12.0 ? 12.0 : q);
  return c > ograd_cells - 1 ? ograd_cells - 1 : c;
}

struct CellTable {
  uint8_t v[ograd_image_side];
};
constexpr CellTable make_cell_table() {
  CellTable t{};
  for (int32_t v = 0; v < ograd_image_side; ++v) t.v[v] = static_cast<uint8_t>(cell_by_division(v));
  return t;
}
constexpr CellTable cell_of_coordinate = make_cell_table();

}  // namespace

void ograd_direction_histogram(const int32_t *xs, const int32_t *ys, const int32_t *codes,
                               int32_t count, int32_t *histogram) noexcept {
  for (int32_t i = 0; i < ograd_histogram_size; ++i) histogram[i] = 0;
  // Coordinates inside the image (all that the tracing gives) take their
  // cell from a table made with the same division.
  auto cell = [](int32_t v) {
    if (v >= 0 && v < ograd_image_side) return static_cast<int32_t>(cell_of_coordinate.v[v]);
    return cell_by_division(v);
  };
  for (int32_t k = 0; k < count; ++k) {
    const int32_t code = codes[k];
    if (code < 0 || code >= ograd_directions) continue;
    const int32_t column = cell(xs[k]), row = cell(ys[k]);
    histogram[(code * ograd_cells + row) * ograd_cells + column] += 1;
  }
}

void ograd_pool_counts(const int32_t *histogram, float *pooled) noexcept {
  static_assert(4 * int64_t{ograd_contour_capacity} < (int64_t{1} << 24), "pooled counts stay exact");
  constexpr int32_t plane = ograd_cells * ograd_cells;
  for (int32_t k = 0; k < ograd_planes; ++k) {
    const int32_t *before = histogram + ((2 * k + ograd_directions - 1) % ograd_directions) * plane;
    const int32_t *centre = histogram + (2 * k) * plane;
    const int32_t *after = histogram + (2 * k + 1) * plane;
    for (int32_t i = 0; i < plane; ++i)
      pooled[k * plane + i] = static_cast<float>(before[i] + 2 * centre[i] + after[i]);
  }
}

void ograd_pool_directions(const float *histogram, float *pooled) noexcept {
  constexpr int32_t plane = ograd_cells * ograd_cells;
  for (int32_t k = 0; k < ograd_planes; ++k) {
    const float *before = histogram + ((2 * k + ograd_directions - 1) % ograd_directions) * plane;
    const float *centre = histogram + (2 * k) * plane;
    const float *after = histogram + (2 * k + 1) * plane;
    for (int32_t i = 0; i < plane; ++i)
      pooled[k * plane + i] = static_cast<float>(double{before[i]} + 2.0 * double{centre[i]} +
                                                 double{after[i]});
  }
}

void ograd_blur_decimate(const float *pooled, float *feature) noexcept {
  for (int32_t k = 0; k < ograd_planes; ++k) {
    const float *plane = pooled + k * ograd_cells * ograd_cells;
    for (int32_t u = 0; u < ograd_blur_side; ++u) {
      for (int32_t w = 0; w < ograd_blur_side; ++w) {
        double sum = 0.0;
        ograd_blur_taps(u, w, [&](int32_t cell, double weight) { sum += weight * double{plane[cell]}; });
        feature[(k * ograd_blur_side + u) * ograd_blur_side + w] = static_cast<float>(sum);
      }
    }
  }
}

// The root in double precision rounded to float is the correctly rounded
// float root (53 >= 2 x 24 + 2 bits), which the float root gives directly.
void ograd_compress(float *feature) noexcept {
  int32_t i = 0;
#if defined(__SSE2__)
  static_assert(ograd_feature_size % 4 == 0);
  for (; i < ograd_feature_size; i += 4)
    _mm_storeu_ps(feature + i, _mm_sqrt_ps(_mm_loadu_ps(feature + i)));
#endif
  for (; i < ograd_feature_size; ++i) feature[i] = std::sqrt(feature[i]);
}

void ograd_project(const float *matrix, const float *feature, float *out) noexcept {
  for (int32_t i = 0; i < ograd_projected_size; ++i) {
    const float *row = matrix + static_cast<size_t>(i) * ograd_feature_size;
    double sum = 0.0;
    for (int32_t n = 0; n < ograd_feature_size; ++n) sum += double{row[n]} * double{feature[n]};
    out[i] = static_cast<float>(sum);
  }
}
