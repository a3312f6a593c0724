#include "feat/grad16.h"

#include "feat/grad16_simd.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int norm_side = ofeat_grad16_norm;    // 99
constexpr int plane_side = ofeat_grad16_plane;  // 100
constexpr int cells = 11;
constexpr int cell_count = cells * cells;
constexpr int sub_directions = 32;
constexpr int directions = 16;
constexpr int mesh = 6;
constexpr int taps = 41;  // binomial kernel C(40, i) / 2^40, i = 0..40

// The work area. Only the buffers are kept; every one is written in full
// (or cleared) before it is read, so nothing carries over between calls.
// The byte image takes its rows at the rectangle's own width.
constexpr int row_stride = ofeat_grad16_row_stride;

struct Grad16Area {
  double rows[ofeat_grad16_blur_scratch];  // horizontally blurred image rows
  float plane[plane_side * plane_side];  // the blurred plane, zero outer ring
  float hist[sub_directions * cell_count];
  float dirs[directions * cell_count];
  double grid[ofeat_grad16_grid_size];  // the folded directions by cell
  uint8_t norm[norm_side * norm_side];
  uint8_t bytes[ofeat_grad16_max_side * ofeat_grad16_max_side];
};
// The caller's block may have any alignment; the area starts at the first
// suitably aligned byte, so the worst case needs alignof - 1 bytes more.
static_assert(sizeof(Grad16Area) + alignof(Grad16Area) - 1 <= ofeat_grad16_work_size,
              "the work area must serve every rectangle up to 266 x 266");

Grad16Area *area_of(void *work) noexcept {
  const auto p = reinterpret_cast<uintptr_t>(work);
  const uintptr_t mask = alignof(Grad16Area) - 1;
  return reinterpret_cast<Grad16Area *>((p + mask) & ~mask);
}

// Kernel weights C(40, i) / 2^40 and their running sums cum[k] = weights
// 0..k-1. All are multiples of 2^-40 below 2, so they, and differences of
// running sums, are exact in double precision.
struct Kernel {
  double w[taps];
  double cum[taps + 1];
};
constexpr Kernel make_kernel() {
  Kernel k{};
  uint64_t c = 1;  // C(40, i)
  double sum = 0;
  for (int i = 0; i < taps; ++i) {
    k.w[i] = static_cast<double>(c) / 1099511627776.0;  // 2^40
    k.cum[i] = sum;
    sum += k.w[i];
    c = c * static_cast<uint64_t>(40 - i) / static_cast<uint64_t>(i + 1);
  }
  k.cum[taps] = sum;
  return k;
}
constexpr Kernel kernel = make_kernel();

// The running sums read backwards and clamped: reach[m + 140] = cum[k] for
// k = -m clamped to 0..41. Pixels a..b add to the output centred at c the
// weight reach[c - b - 21 + 140] - reach[c - a - 20 + 140] (window_weight),
// with c and m increasing together; out of reach both ends clamp alike and
// the weight is exactly 0.
struct Reach {
  double v[241];  // m = -140 .. 100
};
constexpr Reach make_reach() {
  Reach t{};
  for (int m = -140; m <= 100; ++m) {
    const int k = -m < 0 ? 0 : (-m > taps ? taps : -m);
    t.v[m + 140] = kernel.cum[k];
  }
  return t;
}
constexpr Reach reach = make_reach();

// Sum of the kernel weights over the pixels lo..hi (inclusive, 0..98) for
// the output centred at `centre` (0..99): weights lo - centre + 20 ..
// hi - centre + 20 of those that exist.
inline double window_weight(int lo, int hi, int centre) noexcept {
  return reach.v[centre - hi - 21 + 140] - reach.v[centre - lo - 20 + 140];
}

// Position spans of the resampling: output position k of 99 covers source
// positions first..last, the first with first_units and the last with
// last_units (in 1/99 of a pixel), 99 for those between.
struct Span {
  int first, last, first_units, last_units;
};
Span span_of(int k, int n) noexcept {
  const uint32_t lo = static_cast<uint32_t>(k) * static_cast<uint32_t>(n);
  const uint32_t hi = lo + static_cast<uint32_t>(n);
  const uint32_t j0 = lo / 99, j1 = hi / 99;
  Span s;
  s.first = static_cast<int>(j0);
  const uint32_t end0 = 99 * (j0 + 1);
  s.first_units = static_cast<int>((end0 < hi ? end0 : hi) - lo);
  // A last column with no units is not read (so position n is never read).
  if (j1 != j0 && hi % 99 != 0) {
    s.last = static_cast<int>(j1);
    s.last_units = static_cast<int>(hi % 99);
  } else {
    s.last = j1 != j0 ? static_cast<int>(j1) - 1 : static_cast<int>(j0);
    s.last_units = s.last == s.first ? s.first_units : 99;
  }
  return s;
}
inline uint32_t units(const Span &s, int j) noexcept {
  if (j == s.first) return static_cast<uint32_t>(s.first_units);
  if (j == s.last) return static_cast<uint32_t>(s.last_units);
  return 99;
}

// Tangents of pi/32, 3pi/32, 5pi/32 and 7pi/32: the interval boundaries of
// the angles 0 .. pi/4.
constexpr const double *boundary_tan = ofeat_grad16_boundary_tan;

// The sub-direction of a stored single-precision angle (in -pi/2 .. 3pi/2):
// the m with angle in ((2m - 1) pi/32, (2m + 1) pi/32], then (m - 4) mod 32.
int sub_direction_of_angle(float angle) noexcept {
  constexpr double step = 3.14159265358979323846 / 32;
  const double a = angle;
  int m = static_cast<int>(std::floor((a / step + 1.0) / 2.0));
  while (m < 24 && a > (2 * m + 1) * step) ++m;
  while (m > -8 && a <= (2 * m - 1) * step) --m;
  return (m - 4) & (sub_directions - 1);
}

// Each bitmap byte as its eight pixels (0 or 1), leftmost first.
struct ByteSpread {
  uint8_t v[256][8];
};
constexpr ByteSpread make_spread() {
  ByteSpread t{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned k = 0; k < 8; ++k) t.v[b][k] = (b >> (7 - k)) & 1;
  return t;
}
constexpr ByteSpread spread = make_spread();

// Cell column of each point column: 9 points a cell.
struct CellColumns {
  int v[norm_side];
};
constexpr CellColumns make_cell_columns() {
  CellColumns t{};
  for (int c = 0; c < norm_side; ++c) t.v[c] = 11 * c / 98 < cells - 1 ? 11 * c / 98 : cells - 1;
  return t;
}
constexpr CellColumns cell_columns = make_cell_columns();
constexpr const int *cell_column = cell_columns.v;

// The same as floats, padded with zeros to the per-point kernel's columns.
struct ColumnBase {
  float v[ofeat_grad16_point_columns];
};
constexpr ColumnBase make_column_base() {
  ColumnBase t{};
  for (int c = 0; c < norm_side; ++c) t.v[c] = static_cast<float>(cell_columns.v[c]);
  return t;
}
constexpr ColumnBase column_base = make_column_base();

// The angle's interval found by comparing the ratio of the smaller to the
// larger component with the boundary tangents, in the first octant, and
// then reflected into place. Boundaries sit at odd multiples of pi/32, so
// the reflections map boundaries onto boundaries. A gradient within 1e-5
// radians of a boundary, where the rounding of the single-precision angle
// decides, takes the angle itself.
// The octant index j (0..4: the number of boundary tangents below the ratio
// t = smaller / larger component) by buckets of t of width 1/1024, or -1
// for the few buckets within reach of a boundary, which compare in full.
constexpr int ratio_buckets = 1024;
struct RatioTable {
  int8_t v[ratio_buckets + 1];
};
constexpr RatioTable make_ratio_table() {
  RatioTable t{};
  for (int k = 0; k <= ratio_buckets; ++k) {
    const double lo = static_cast<double>(k) / ratio_buckets - 1e-4;
    const double hi = static_cast<double>(k + 1) / ratio_buckets + 1e-4;
    int j = 0;
    bool mixed = false;
    for (int i = 0; i < 4; ++i) {
      const double b = boundary_tan[i];
      j += lo > b;
      mixed = mixed || (b >= lo && b <= hi);
    }
    t.v[k] = static_cast<int8_t>(mixed ? -1 : j);
  }
  return t;
}
constexpr RatioTable ratio_table = make_ratio_table();

// The angle's interval found from the ratio of the smaller to the larger
// component in the first octant, then reflected into place. Boundaries sit
// at odd multiples of pi/32, so the reflections map boundaries onto
// boundaries. A gradient within 1e-5 radians of a boundary, where the
// rounding of the single-precision angle decides, takes the angle itself.
inline int sub_direction(double d1, double d2) noexcept {
  const double ax = std::fabs(d1), ay = std::fabs(d2);
#if defined(__SSE2__)
  // The smaller and the larger component without a branch, which would
  // mispredict from point to point.
  const __m128d vx = _mm_set_sd(ax), vy = _mm_set_sd(ay);
  const double lo = _mm_cvtsd_f64(_mm_min_sd(vx, vy)), hi = _mm_cvtsd_f64(_mm_max_sd(vx, vy));
#else
  const double lo = ax < ay ? ax : ay, hi = ax < ay ? ay : ax;
#endif
  if (hi == 0.0) [[unlikely]]
    return 4;  // no gradient: the angle atan2(0, 0) + pi/2 lies in sub-direction 4
  int j = ratio_table.v[static_cast<int>(lo / hi * ratio_buckets)];
  if (j < 0) [[unlikely]] {
    j = 0;
    bool near = false;
    for (int i = 0; i < 4; ++i) {
      const double edge = boundary_tan[i] * hi;
      j += lo > edge;
      near |= std::fabs(lo - edge) <= ofeat_grad16_near_band * hi;
    }
    if (near) {
      const double half_pi = static_cast<double>(1.5707964f);
      return sub_direction_of_angle(static_cast<float>(std::atan2(d2, d1) + half_pi));
    }
  }
  // The angle in sixteenths of pi, reflected without branches (directions
  // vary from point to point): n = 8 - j when steep, 16 - n left of the
  // vertical axis, -n below the horizontal one.
  const int steep_mask = -static_cast<int>(ay > ax);
  const int left_mask = -static_cast<int>(d1 < 0);
  const int below_mask = -static_cast<int>(d2 < 0);
  int n = j + (steep_mask & (8 - 2 * j));
  n += left_mask & (16 - 2 * n);
  n = (n ^ below_mask) - below_mask;
  return (n + 4) & (sub_directions - 1);
}

}  // namespace

void ofeat_copy_bytes(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                      uint8_t *bytes) noexcept {
  for (int j = 0; j < height; ++j) {
    const uint8_t *src = row0 + static_cast<ptrdiff_t>(j) * bytes_per_row;
    uint8_t *dst = bytes + static_cast<size_t>(height - 1 - j) * static_cast<size_t>(width);
    int i = 0, px = x;
    // Pixels up to the first byte boundary, whole bytes, then the rest.
    for (; i < width && (px & 7) != 0; ++i, ++px) dst[i] = (src[px >> 3] >> (7 - (px & 7))) & 1;
    for (; i + 8 <= width; i += 8, px += 8) std::memcpy(dst + i, spread.v[src[px >> 3]], 8);
    for (; i < width; ++i, ++px) dst[i] = (src[px >> 3] >> (7 - (px & 7))) & 1;
  }
}

namespace {

// Calls run(a, b) for each black run a..b of the n bytes of a row, left to
// right, found by the library's byte search.
template <class Run>
void for_each_black_run(const uint8_t *row, int n, Run run) noexcept {
  const uint8_t *const end = row + n;
  for (const uint8_t *p = row; p < end;) {
    const auto *first = static_cast<const uint8_t *>(std::memchr(p, 1, static_cast<size_t>(end - p)));
    if (first == nullptr) return;
    const auto *after =
        static_cast<const uint8_t *>(std::memchr(first, 0, static_cast<size_t>(end - first)));
    if (after == nullptr) after = end;
    p = after;
    run(static_cast<int>(first - row), static_cast<int>(after - row) - 1);
  }
}

// Per output column: its first source column with its units, the whole
// columns mid_lo..mid_hi - 1 between, and its last column with its units
// (0 when the first is the only one), so that no branch decides per pixel.
struct Columns {
  int first, mid_lo, mid_hi, last;
  uint32_t first_units, last_units;
};

// Enlarging (both sides at most 99): an output pixel covers at most two
// source rows and two source columns. Each source row's columns are
// combined once and kept for the output rows that share the row; rows come
// in order, so two kept rows suffice. The sums are those of the general
// form.
// Units of a column add up to the width and those of a row to the height,
// so every sum is at most 99 x 99 and twice that fits 16 bits: the sums are
// taken in 16-bit lanes, twice as many to a vector as 32-bit ones, and with
// a native multiply.
//
// A source row's combined values come from its black runs: an output column
// lying within one run takes the whole width of units, one that only
// touches a run's end (at most one at either end) the general form, and
// every other column 0.
int resample_enlarge(const uint8_t *bytes, int width, int height, const Columns *cols,
                     uint8_t *norm) noexcept {
  static_assert(2 * norm_side * norm_side <= UINT16_MAX, "enlarged sums fit 16 bits");
  const auto area = static_cast<uint16_t>(width * height);
  // By source column j, the output columns touching it from touch_lo[j]
  // (the first whose last column is j or later) to touch_hi[j] (the last
  // whose first column is j or earlier), and those lying within columns
  // from j on from inside_lo[j], within columns up to j up to inside_hi[j]
  // (-1 when none). Both first and last columns rise with the output column.
  int touch_lo[norm_side], touch_hi[norm_side], inside_lo[norm_side], inside_hi[norm_side];
  for (int j = 0, c0 = 0, c1 = 0, c2 = -1, c3 = -1; j < width; ++j) {
    while (cols[c0].last < j) ++c0;
    while (c1 + 1 < norm_side && cols[c1 + 1].first <= j) ++c1;
    while (cols[c2 + 1].first < j) ++c2;
    while (c3 + 1 < norm_side && cols[c3 + 1].last <= j) ++c3;
    touch_lo[j] = c0;
    touch_hi[j] = c1;
    inside_lo[j] = c2 + 1;
    inside_hi[j] = c3;
  }
  const auto whole = static_cast<uint16_t>(width);  // the units of a column within a run
  uint16_t across[2][norm_side];
  int held[2] = {-1, -1};
  auto row_bytes = [&](int j) { return bytes + static_cast<size_t>(j) * static_cast<size_t>(width); };
  auto general = [&](const uint8_t *src, uint16_t *y, int from, int to) {
    for (int c = from; c <= to; ++c)
      y[c] = static_cast<uint16_t>(cols[c].first_units * src[cols[c].first] +
                                   cols[c].last_units * src[cols[c].last]);
  };
  auto combine_runs = [&](const uint8_t *src, uint16_t *y) {
    std::memset(y, 0, sizeof(uint16_t) * norm_side);
    for_each_black_run(src, width, [&](int a, int b) {
      const int lo = touch_lo[a], hi = touch_hi[b], in_lo = inside_lo[a], in_hi = inside_hi[b];
      if (in_lo > in_hi) {
        general(src, y, lo, hi);
        return;
      }
      general(src, y, lo, in_lo - 1);
      for (int c = in_lo; c <= in_hi; ++c) y[c] = whole;
      general(src, y, in_hi + 1, hi);
    });
  };
  auto source_row = [&](int j) -> const uint16_t * {
    uint16_t *y = across[j & 1];
    if (held[j & 1] != j) {
      const uint8_t *src = row_bytes(j);
      const int other = held[(j & 1) ^ 1];
      // A source row equal to the other one held (strokes run straight for
      // many rows) combines to the same values.
      if (other >= 0 && std::memcmp(src, row_bytes(other), static_cast<size_t>(width)) == 0)
        std::memcpy(y, across[(j & 1) ^ 1], sizeof across[0]);
      else
        combine_runs(src, y);
      held[j & 1] = j;
    }
    return y;
  };
  int black = 0;
  Span before{-1, -1, 0, 0};
  uint8_t row_black = 0;  // at most 99
  for (int r = 0; r < norm_side; ++r) {
    const Span rs = span_of(r, height);
    uint8_t *out = norm + r * norm_side;
    // Output rows inside the same source row (most, when enlarging) repeat.
    if (rs.first == before.first && rs.last == before.last &&
        rs.first_units == before.first_units && rs.last_units == before.last_units) {
      std::memcpy(out, out - norm_side, norm_side);
      black += row_black;
      continue;
    }
    before = rs;
    const uint16_t *y0 = source_row(rs.first);
    const uint16_t *y1 = rs.last != rs.first ? source_row(rs.last) : y0;
    const auto u0 = static_cast<uint16_t>(rs.first_units);
    const auto u1 = static_cast<uint16_t>(rs.last != rs.first ? rs.last_units : 0);
    row_black = 0;
    for (int c = 0; c < norm_side; ++c) {
      const auto twice = static_cast<uint16_t>(2 * (u0 * y0[c] + u1 * y1[c]));
      const uint8_t v = twice >= area ? 1 : 0;
      out[c] = v;
      row_black = static_cast<uint8_t>(row_black + v);
    }
    black += row_black;
  }
  return black;
}

}  // namespace

int ofeat_resample_area(const uint8_t *bytes, int width, int height, uint8_t *norm) noexcept {
  Columns cols[norm_side];
  for (int c = 0; c < norm_side; ++c) {
    const Span cs = span_of(c, width);
    const bool single = cs.last == cs.first;
    cols[c] = {cs.first, cs.first + 1, single ? cs.first + 1 : cs.last, cs.last,
               static_cast<uint32_t>(cs.first_units),
               single ? 0u : static_cast<uint32_t>(cs.last_units)};
  }
  if (width <= norm_side && height <= norm_side)
    return resample_enlarge(bytes, width, height, cols, norm);
  const uint32_t area = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  int black = 0;
  // Per source column: row units x pixel summed over the output row's
  // source rows, and running sums of these for the whole columns between.
  uint32_t column_sum[ofeat_grad16_max_side];
  uint32_t running[ofeat_grad16_max_side + 1];
  for (int r = 0; r < norm_side; ++r) {
    const Span rs = span_of(r, height);
    for (int i = 0; i < width; ++i) column_sum[i] = 0;
    for (int j = rs.first; j <= rs.last; ++j) {
      const uint32_t ru = units(rs, j);
      const uint8_t *src = bytes + static_cast<size_t>(j) * static_cast<size_t>(width);
      for (int i = 0; i < width; ++i) column_sum[i] += ru * src[i];
    }
    if (width <= norm_side) {
      // No output column spans more than two source columns: no whole
      // columns between, no running sums.
      for (int c = 0; c < norm_side; ++c) {
        const Columns &cs = cols[c];
        const uint32_t s =
            cs.first_units * column_sum[cs.first] + cs.last_units * column_sum[cs.last];
        const uint8_t v = 2 * s >= area ? 1 : 0;
        norm[r * norm_side + c] = v;
        black += v;
      }
      continue;
    }
    running[0] = 0;
    for (int i = 0; i < width; ++i) running[i + 1] = running[i] + column_sum[i];
    for (int c = 0; c < norm_side; ++c) {
      const Columns &cs = cols[c];
      const uint32_t s = cs.first_units * column_sum[cs.first] +
                         99 * (running[cs.mid_hi] - running[cs.mid_lo]) +
                         cs.last_units * column_sum[cs.last];
      // (s + area / 2) / area is 1 exactly when s is at least half the area
      // (s never exceeds the area).
      const uint8_t v = 2 * s >= area ? 1 : 0;
      norm[r * norm_side + c] = v;
      black += v;
    }
  }
  return black;
}

void ofeat_binomial_blur(const uint8_t *norm, double *rows, float *plane) noexcept {
  // Runs of equal image rows share one horizontal result, which is kept at
  // the run's first row; white runs are left out.
  struct Group {
    int first, last;
  };
  Group groups[norm_side];
  int group_count = 0;
  for (int p = 0; p < norm_side;) {
    const uint8_t *row = norm + p * norm_side;
    int q = p + 1;
    while (q < norm_side && std::memcmp(norm + q * norm_side, row, norm_side) == 0) ++q;
    if (std::memchr(row, 1, norm_side) != nullptr) groups[group_count++] = {p, q - 1};
    p = q;
  }

  // Horizontal: each black run a..b of the row adds its window weight to
  // the columns within reach; the sums are exact. The first run is written
  // across the whole row (exactly 0 out of its reach), which also clears
  // the row, and the columns 0 and 99.. that no run may reach are cleared.
  for (int g = 0; g < group_count; ++g) {
    const uint8_t *row = norm + groups[g].first * norm_side;
    double *h = rows + groups[g].first * row_stride;
    bool cleared = false;
    for_each_black_run(row, norm_side, [&](int a, int b) {
      const double *upto = reach.v + 140 - b - 21, *below = reach.v + 140 - a - 20;
      if (!cleared) {
        for (int c = 0; c < row_stride; ++c) h[c] = upto[c] - below[c];
        h[0] = 0.0;
        for (int c = norm_side; c < row_stride; ++c) h[c] = 0.0;
        cleared = true;
        return;
      }
      const int c0 = a - 20 > 1 ? a - 20 : 1, c1 = b + 20 < norm_side - 1 ? b + 20 : norm_side - 1;
      for (int c = c0; c <= c1; ++c) h[c] += upto[c] - below[c];
    });
  }

  // Vertical: rows r and r + 1 of the plane are the sums of the row groups
  // within reach of either, each weighted by the kernel weights over its
  // rows (0 when out of reach of one of the two).
  static_assert(ofeat_grad16_blur_columns == row_stride, "the kernel takes whole scratch rows");
  const ofeat_grad16_kernels &kernels = ofeat_grad16_best_kernels();
  std::memset(plane, 0, sizeof(float) * plane_side);
  std::memset(plane + (plane_side - 1) * plane_side, 0, sizeof(float) * plane_side);
  int g0 = 0;  // the first group within reach; groups come bottom up
  for (int r = 1; r < plane_side - 1; r += 2) {
    double w0[taps + 1], w1[taps + 1];
    const double *source[taps + 1];
    int n = 0;
    while (g0 < group_count && groups[g0].last < r - 20) ++g0;
    for (int g = g0; g < group_count && groups[g].first <= r + 21; ++g) {
      w0[n] = window_weight(groups[g].first, groups[g].last, r);
      w1[n] = window_weight(groups[g].first, groups[g].last, r + 1);
      source[n++] = rows + groups[g].first * row_stride;
    }
    // Columns 0 and 99 come out 0: no run reaches them in the horizontal pass.
    kernels.blur_pair(source, w0, w1, n, plane + r * plane_side, plane + (r + 1) * plane_side);
  }
}

int ofeat_sub_direction(double d1, double d2) noexcept { return sub_direction(d1, d2); }

void ofeat_cell_histogram(const float *plane, float *hist) noexcept {
  // Each row of cells (9 point rows) is summed in double precision into
  // four interleaved accumulators, so that neighbouring points of the same
  // entry do not wait on each other, and stored once.
  constexpr int lanes = 4;
  constexpr int entries = sub_directions * cells;  // sub-direction x cell column
  constexpr int padded = ofeat_grad16_point_columns;
  const ofeat_grad16_kernels &kernels = ofeat_grad16_best_kernels();
  // The kernel reads 128 floats from the start of each row: within the plane
  // but for its top row, which is read from a padded copy.
  float top_row[padded] = {};
  std::memcpy(top_row, plane + (plane_side - 1) * plane_side, sizeof(float) * plane_side);
  double magnitude[padded];
  int32_t offset[padded];
  // Cleared once; each row of cells leaves them cleared as it reads them out.
  double acc[lanes][entries] = {};
  for (int cy = 0; cy < cells; ++cy) {
    for (int r = 9 * cy; r < 9 * cy + 9; ++r) {
      const float *lower = plane + r * plane_side;
      const float *upper = r + 1 < plane_side - 1 ? lower + plane_side : top_row;
      // The points near a boundary (rare) are decided first, so that every
      // point then adds without a test.
      if (kernels.point_row(lower, upper, column_base.v, magnitude, offset) != 0) [[unlikely]]
        for (int c = 0; c < norm_side; ++c)
          if (offset[c] < 0)
            offset[c] = sub_direction(static_cast<double>(upper[c + 1]) - lower[c],
                                      static_cast<double>(lower[c + 1]) - upper[c]) *
                            cells +
                        cell_column[c];
      // Column c adds into lane c mod 4, four columns a step. A point of
      // strength 0 adds nothing wherever it goes.
      static_assert(lanes == 4 && norm_side % lanes == 3, "four lanes, three columns left over");
      int c = 0;
      for (; c + lanes <= norm_side; c += lanes) {
        acc[0][offset[c]] += magnitude[c];
        acc[1][offset[c + 1]] += magnitude[c + 1];
        acc[2][offset[c + 2]] += magnitude[c + 2];
        acc[3][offset[c + 3]] += magnitude[c + 3];
      }
      acc[0][offset[c]] += magnitude[c];
      acc[1][offset[c + 1]] += magnitude[c + 1];
      acc[2][offset[c + 2]] += magnitude[c + 2];
    }
    for (int s = 0; s < sub_directions; ++s)
      for (int cx = 0; cx < cells; ++cx) {
        const int e = s * cells + cx;
        hist[s * cell_count + cy * cells + cx] =
            static_cast<float>((acc[0][e] + acc[1][e]) + (acc[2][e] + acc[3][e]));
        acc[0][e] = acc[1][e] = acc[2][e] = acc[3][e] = 0.0;
      }
  }
}

namespace {

// The folded directions laid out for the sub-sampling kernel (see
// ofeat_grad16_grid_size): the border and the padding cleared, the cells
// copied in by rows.
void lay_out_grid(const float *dirs, double *grid) noexcept {
  constexpr int side = ofeat_grad16_grid_side, row = side * directions;
  constexpr int border = 2 * row;  // two rows of cells
  std::memset(grid, 0, sizeof(double) * border);
  std::memset(grid + (side - 2) * row, 0, sizeof(double) * (border + directions));
  for (int cy = 0; cy < cells; ++cy) {
    double *line = grid + (cy + 2) * row;
    std::memset(line, 0, sizeof(double) * 2 * directions);
    std::memset(line + (side - 2) * directions, 0, sizeof(double) * 2 * directions);
    for (int cx = 0; cx < cells; ++cx) {
      double *at = line + (cx + 2) * directions;
      for (int k = 0; k < directions; ++k) at[k] = dirs[k * cell_count + cy * cells + cx];
    }
  }
}

}  // namespace

void ofeat_fold_directions(const float *hist, float *dirs) noexcept {
  // The five sub-directions' rows of cells found once per direction, so that
  // the cells go in vector lanes.
  auto row = [&](int s) { return hist + (s & (sub_directions - 1)) * cell_count; };
  for (int k = 0; k < directions; ++k) {
    const float *h0 = row(2 * k - 2), *h1 = row(2 * k - 1), *h2 = row(2 * k), *h3 = row(2 * k + 1),
                *h4 = row(2 * k + 2);
    float *out = dirs + k * cell_count;
    for (int cell = 0; cell < cell_count; ++cell)
      out[cell] = static_cast<float>(double{h0[cell]} + 4 * double{h1[cell]} + 6 * double{h2[cell]} +
                                     4 * double{h3[cell]} + double{h4[cell]});
  }
}

void ofeat_weighted_subsample(const float *dirs, float *out) noexcept {
  constexpr auto &weight = ofeat_grad16_mesh_weight;
  // One direction's cells inside a border of two zero cells, so that the
  // terms outside the 11 x 11 cells add nothing without a test.
  constexpr int side = cells + 4;
  double g[side * side] = {};
  for (int k = 0; k < directions; ++k) {
    const float *src = dirs + k * cell_count;
    for (int cy = 0; cy < cells; ++cy)
      for (int cx = 0; cx < cells; ++cx) g[(cy + 2) * side + cx + 2] = src[cy * cells + cx];
    // The six positions of a mesh row at once, so that their sums do not
    // wait on each other; each is still summed in the order u, w.
    for (int oy = 0; oy < mesh; ++oy) {
      double v[mesh] = {};
      for (int u = -2; u <= 2; ++u)
        for (int w = -2; w <= 2; ++w) {
          const double wt = weight[u + 2][w + 2];
          const double *at = g + (2 * oy + 2 + u) * side + 2 + w;
          for (int ox = 0; ox < mesh; ++ox) v[ox] += wt * at[2 * ox];
        }
      for (int ox = 0; ox < mesh; ++ox)
        out[k * mesh * mesh + oy * mesh + ox] = static_cast<float>(std::sqrt(v[ox]));
    }
  }
}

int ofeat_grad16(const uint8_t *row0, int bytes_per_row, int height, int x, int width, void *out,
                 void *work) noexcept {
  if (work == nullptr || out == nullptr) return -1;
  // The work area is laid out for rectangles of up to 266 pixels each way.
  if (width <= 0 || height <= 0 || width > ofeat_grad16_max_side ||
      height > ofeat_grad16_max_side || x < 0)
    return -1;
  Grad16Area &a = *area_of(work);
  auto *vec = static_cast<float *>(out);

  ofeat_copy_bytes(row0, bytes_per_row, height, x, width, a.bytes);
  for (int k = 0; k < directions * mesh * mesh; ++k) vec[k] = 0.0f;
  // A nearly blank image gives the all-zero vector.
  if (ofeat_resample_area(a.bytes, width, height, a.norm) <= 10) return 0;

  ofeat_binomial_blur(a.norm, a.rows, a.plane);
  ofeat_cell_histogram(a.plane, a.hist);
  ofeat_fold_directions(a.hist, a.dirs);
  lay_out_grid(a.dirs, a.grid);
  ofeat_grad16_best_kernels().subsample(a.grid, vec);
  return 0;
}
