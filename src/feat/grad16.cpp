#include "feat/grad16.h"

#include <cmath>
#include <cstddef>
#include <cstring>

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
struct Grad16Area {
  double rows[norm_side * plane_side];  // horizontally blurred image rows
  float plane[plane_side * plane_side];  // the blurred plane, zero outer ring
  float hist[sub_directions * cell_count];
  float dirs[directions * cell_count];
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

// Sum of the kernel weights over the pixels lo..hi (inclusive) for the
// output centred at `centre`: weights lo - centre + 20 .. hi - centre + 20.
inline double window_weight(int lo, int hi, int centre) noexcept {
  int a = lo - centre + 20, b = hi - centre + 21;
  if (a < 0) a = 0;
  if (b > taps) b = taps;
  return a < b ? kernel.cum[b] - kernel.cum[a] : 0.0;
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
constexpr double boundary_tan[4] = {0.09849140335716425, 0.3033466836073424, 0.5345111359507916,
                                    0.8206787908286602};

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

}  // namespace

void ofeat_copy_bytes(const uint8_t *row0, int bytes_per_row, int height, int x, int width,
                      uint8_t *bytes) noexcept {
  for (int j = 0; j < height; ++j) {
    const uint8_t *src = row0 + static_cast<ptrdiff_t>(j) * bytes_per_row;
    uint8_t *dst = bytes + static_cast<size_t>(height - 1 - j) * static_cast<size_t>(width);
    for (int i = 0; i < width; ++i) {
      const int px = x + i;
      dst[i] = static_cast<uint8_t>((src[px >> 3] >> (7 - (px & 7))) & 1);
    }
  }
}

int ofeat_resample_area(const uint8_t *bytes, int width, int height, uint8_t *norm) noexcept {
  Span cols[norm_side];
  for (int c = 0; c < norm_side; ++c) cols[c] = span_of(c, width);
  const uint32_t area = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  int black = 0;
  uint32_t column_sum[ofeat_grad16_max_side];  // row units x pixel, summed over the rows
  for (int r = 0; r < norm_side; ++r) {
    const Span rs = span_of(r, height);
    for (int i = 0; i < width; ++i) column_sum[i] = 0;
    for (int j = rs.first; j <= rs.last; ++j) {
      const uint32_t ru = units(rs, j);
      const uint8_t *src = bytes + static_cast<size_t>(j) * static_cast<size_t>(width);
      for (int i = 0; i < width; ++i) column_sum[i] += ru * src[i];
    }
    for (int c = 0; c < norm_side; ++c) {
      const Span &cs = cols[c];
      uint32_t s = 0;
      for (int i = cs.first; i <= cs.last; ++i) s += units(cs, i) * column_sum[i];
      const uint8_t v = static_cast<uint8_t>((s + area / 2) / area);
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
    bool white = true;
    for (int c = 0; c < norm_side && white; ++c) white = row[c] == 0;
    if (!white) groups[group_count++] = {p, q - 1};
    p = q;
  }

  // Horizontal: each black run a..b of the row adds its window weight to
  // the columns within reach; the sums are exact.
  for (int g = 0; g < group_count; ++g) {
    const uint8_t *row = norm + groups[g].first * norm_side;
    double *h = rows + groups[g].first * plane_side;
    for (int c = 0; c < plane_side; ++c) h[c] = 0.0;
    for (int a = 0; a < norm_side;) {
      if (row[a] == 0) {
        ++a;
        continue;
      }
      int b = a;
      while (b + 1 < norm_side && row[b + 1] != 0) ++b;
      const int c0 = a - 20 > 1 ? a - 20 : 1, c1 = b + 20 < norm_side - 1 ? b + 20 : norm_side - 1;
      for (int c = c0; c <= c1; ++c) h[c] += window_weight(a, b, c);
      a = b + 1;
    }
  }

  // Vertical: row r of the plane is the sum of the row groups within reach,
  // each weighted by the kernel weights over its rows.
  std::memset(plane, 0, sizeof(float) * plane_side);
  std::memset(plane + (plane_side - 1) * plane_side, 0, sizeof(float) * plane_side);
  for (int r = 1; r < plane_side - 1; ++r) {
    double acc[plane_side] = {};
    for (int g = 0; g < group_count; ++g) {
      if (groups[g].last < r - 20 || groups[g].first > r + 20) continue;
      const double k = window_weight(groups[g].first, groups[g].last, r);
      const double *h = rows + groups[g].first * plane_side;
      for (int c = 1; c < plane_side - 1; ++c) acc[c] += k * h[c];
    }
    float *out = plane + r * plane_side;
    out[0] = 0.0f;
    out[plane_side - 1] = 0.0f;
    for (int c = 1; c < plane_side - 1; ++c) out[c] = static_cast<float>(acc[c]);
  }
}

int ofeat_sub_direction(double d1, double d2) noexcept {
  // The angle's interval found by comparing the ratio of the smaller to the
  // larger component with the boundary tangents, in the first octant, and
  // then reflected into place. Boundaries sit at odd multiples of pi/32, so
  // the reflections map boundaries onto boundaries. A gradient within 1e-5
  // radians of a boundary, where the rounding of the single-precision angle
  // decides, takes the angle itself.
  const double ax = std::fabs(d1), ay = std::fabs(d2);
  const double lo = ax < ay ? ax : ay, hi = ax < ay ? ay : ax;
  int j = 0;
  bool near = false;
  for (double t : boundary_tan) {
    const double edge = t * hi;
    j += lo > edge;
    near |= std::fabs(lo - edge) <= 2e-5 * hi;
  }
  if (near) {
    const double half_pi = static_cast<double>(1.5707964f);
    return sub_direction_of_angle(static_cast<float>(std::atan2(d2, d1) + half_pi));
  }
  int n = ay <= ax ? j : 8 - j;  // the angle of (ax, ay) in sixteenths of pi
  if (d1 < 0) n = 16 - n;
  if (d2 < 0) n = -n;
  return (n + 4) & (sub_directions - 1);
}

void ofeat_cell_histogram(const float *plane, float *hist) noexcept {
  std::memset(hist, 0, sizeof(float) * sub_directions * cell_count);
  for (int r = 0; r < norm_side; ++r) {
    const int cy = 11 * r / 98 < cells - 1 ? 11 * r / 98 : cells - 1;
    const float *lower = plane + r * plane_side, *upper = lower + plane_side;
    for (int c = 0; c < norm_side; ++c) {
      const double d1 = static_cast<double>(upper[c + 1]) - lower[c];
      const double d2 = static_cast<double>(lower[c + 1]) - upper[c];
      const double sq = d1 * d1 + d2 * d2;
      if (sq == 0.0) continue;  // adds nothing
      const auto magnitude = static_cast<float>(std::sqrt(sq));
      const int cx = 11 * c / 98 < cells - 1 ? 11 * c / 98 : cells - 1;
      hist[ofeat_sub_direction(d1, d2) * cell_count + cy * cells + cx] += magnitude;
    }
  }
}

void ofeat_fold_directions(const float *hist, float *dirs) noexcept {
  auto h = [&](int s, int cell) -> double {
    return hist[(s & (sub_directions - 1)) * cell_count + cell];
  };
  for (int k = 0; k < directions; ++k)
    for (int cell = 0; cell < cell_count; ++cell)
      dirs[k * cell_count + cell] =
          static_cast<float>(h(2 * k - 2, cell) + 4 * h(2 * k - 1, cell) + 6 * h(2 * k, cell) +
                             4 * h(2 * k + 1, cell) + h(2 * k + 2, cell));
}

void ofeat_weighted_subsample(const float *dirs, float *out) noexcept {
  static constexpr float weight[5][5] = {
      {0.0f, 0.0092f, 0.0169f, 0.0092f, 0.0f},
      {0.0092f, 0.0573f, 0.1054f, 0.0573f, 0.0092f},
      {0.0169f, 0.1054f, 0.1939f, 0.1054f, 0.0169f},
      {0.0092f, 0.0573f, 0.1054f, 0.0573f, 0.0092f},
      {0.0f, 0.0092f, 0.0169f, 0.0092f, 0.0f},
  };
  for (int k = 0; k < directions; ++k) {
    const float *g = dirs + k * cell_count;
    for (int oy = 0; oy < mesh; ++oy)
      for (int ox = 0; ox < mesh; ++ox) {
        double v = 0.0;
        for (int u = -2; u <= 2; ++u) {
          const int cy = 2 * oy + u;
          if (cy < 0 || cy >= cells) continue;
          for (int w = -2; w <= 2; ++w) {
            const int cx = 2 * ox + w;
            if (cx < 0 || cx >= cells) continue;
            v += static_cast<double>(weight[u + 2][w + 2]) * g[cy * cells + cx];
          }
        }
        out[k * mesh * mesh + oy * mesh + ox] = static_cast<float>(std::sqrt(v));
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
  ofeat_weighted_subsample(a.dirs, vec);
  return 0;
}
