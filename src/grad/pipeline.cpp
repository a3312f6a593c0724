// The gradient feature pipeline: normalization, framing, box counts, the
// line-density map, the density-equalizing resampling, the majority filter,
// and the contour feature stages.
//
// The normalized image N (64 x 64 bytes, a zero frame) is read through the
// framed copy in region 2, where N[r][c] lies at row r + 1, column c + 1 and
// every position outside N reads 0. Byte images in the scratch block have
// rows of 200 bytes.
#include "grad/pipeline.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "grad/contour.h"
#include "grad/normalize.h"
#include "rec/float_simd.h"

namespace {

constexpr int32_t stride = ograd_image_stride;  // 200-byte rows
constexpr int32_t side = ograd_image_side;      // 80

// Rows and columns of N that the density stages read: rows 0..62 and
// columns 0..63 (row 63 is frame and is not copied).
constexpr int32_t n_rows = 63;
constexpr int32_t n_cols = 64;
constexpr int32_t out_side = 78;  // resampled pixels inside the frame

constexpr size_t region_sizes[ograd_region_count - 1] = {
    1568, 0, 40000, 40000, 40000, 40000, 20000, 20000, 20000, 10816, 10816};
constexpr size_t table_bytes = ograd_region_count * sizeof(uint32_t);

// 4/3 rounded to single precision, the factor of the middle runs and gaps.
constexpr float spacing_factor = 1.3333334f;

uint32_t region_offset(const uint8_t *block, int32_t region) {
  uint32_t offset;
  std::memcpy(&offset, block + static_cast<size_t>(region) * sizeof offset, sizeof offset);
  return offset;
}

template <class T>
T *region_as(uint8_t *block, int32_t region) {
  return reinterpret_cast<T *>(ograd_region_of(block, region));
}

uint8_t *row_of(uint8_t *image, int32_t row) {
  return image + static_cast<size_t>(row) * stride;
}

// Copies N into region 2 with a zero frame around the 66 x 65 area.
void frame_image(const uint8_t *normalized, uint8_t *framed) {
  std::memset(row_of(framed, 0), 0, n_cols + 2);
  for (int32_t r = 0; r < n_rows; ++r) {
    uint8_t *row = row_of(framed, r + 1);
    row[0] = 0;
    std::memcpy(row + 1, normalized + static_cast<size_t>(r) * n_cols, n_cols);
    row[n_cols + 1] = 0;
  }
  std::memset(row_of(framed, n_rows + 1), 0, n_cols + 2);
}

// Q[r][c] = N[r][c] + N[r - 1][c] + N[r][c - 1] + N[r - 1][c - 1], stored at
// row r + 1, column c + 1.
void box_counts(uint8_t *framed, uint8_t *counts) {
  for (int32_t r = 0; r < n_rows; ++r) {
    const uint8_t *above = row_of(framed, r);
    const uint8_t *here = row_of(framed, r + 1);
    uint8_t *out = row_of(counts, r + 1);
    for (int32_t c = 0; c < n_cols; ++c)
      out[c + 1] = static_cast<uint8_t>(here[c + 1] + above[c + 1] + here[c] + above[c]);
  }
}

// Spacing values of one line from its ink as bits (bit i: position i is
// ink; no bit at or above `length`, 1 to 64), as ograd_line_spacing
// defines them. Runs are found by counting zero bits, and every position is
// written once.
void spacing_of_bits(uint64_t ink, int32_t length, float *out, int32_t out_step) {
  constexpr int32_t max_runs = 32;
  int32_t a[max_runs + 1], b[max_runs + 1];
  int32_t n = 0;
  for (uint64_t rest = ink; rest != 0;) {
    const int32_t first = std::countr_zero(rest);
    const uint64_t after = ~rest & (~uint64_t{0} << first);  // the zeros from `first` on
    const int32_t end = after == 0 ? 64 : std::countr_zero(after);  // one past the run
    a[n] = first;
    // A run still open at the last position ends one before it; that last
    // pixel then counts as background after the last run.
    b[n++] = end >= length ? length - 2 : end - 1;
    rest = end >= 64 ? 0 : rest & (~uint64_t{0} << end);
  }
  auto fill = [&](int32_t from, int32_t to, float value) {  // positions from..to - 1
    if (out_step == 1) {
      std::fill(out + from, out + (to > from ? to : from), value);  // whole vectors
      return;
    }
    for (int32_t i = from; i < to; ++i) out[static_cast<ptrdiff_t>(i) * out_step] = value;
  };
  const float background = static_cast<float>(n == 0 ? 4 * length : 2 * length);
  if (n < 2) {
    fill(0, length, background);
    return;
  }
  auto scaled = [](int32_t m) { return static_cast<float>(double{spacing_factor} * m); };
  fill(0, a[0], background);
  for (int32_t k = 0; k < n; ++k) {
    float value;
    if (k == 0) value = static_cast<float>(a[1] - a[0]);
    else if (k == n - 1) value = static_cast<float>(b[n - 1] - b[n - 2]);
    else value = scaled((a[k + 1] - a[k]) + (b[k] - b[k - 1]));
    fill(a[k], b[k] + 1, value);
    if (k + 1 < n) fill(b[k] + 1, a[k + 1], scaled((a[k + 1] + b[k + 1]) - (a[k] + b[k])));
  }
  // After the last run (or its last pixel, when it reaches the end).
  fill(b[n - 1] + 1 > a[n - 1] ? b[n - 1] + 1 : a[n - 1], length, background);
}

// The ink of a row of 64 bytes as bits.
uint64_t row_bits(const uint8_t *row) {
  uint64_t bits = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int32_t i = 0; i < 64; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
    const auto blank = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    bits |= static_cast<uint64_t>(~blank & 0xFFFFu) << i;
  }
#else
  for (int32_t i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(row[i] != 0) << i;
#endif
  return bits;
}

// One step of the transposition: the off-diagonal blocks of side j swap.
// j is a constant, so that the rows pair up without index arithmetic.
template <int32_t j, uint64_t mask>
void swap_blocks(uint64_t *m) {
  for (int32_t base = 0; base < 64; base += 2 * j)
    for (int32_t k = base; k < base + j; ++k) {
      const uint64_t t = ((m[k] >> j) ^ m[k + j]) & mask;
      m[k] ^= t << j;
      m[k + j] ^= t;
    }
}

// Transposes a 64 x 64 bit matrix (bit c of m[r] is entry (r, c)) by
// swapping ever smaller blocks.
void transpose_bits(uint64_t *m) {
  swap_blocks<32, 0x00000000FFFFFFFFull>(m);
  swap_blocks<16, 0x0000FFFF0000FFFFull>(m);
  swap_blocks<8, 0x00FF00FF00FF00FFull>(m);
  swap_blocks<4, 0x0F0F0F0F0F0F0F0Full>(m);
  swap_blocks<2, 0x3333333333333333ull>(m);
  swap_blocks<1, 0x5555555555555555ull>(m);
}

}  // namespace

void ograd_line_density(const uint8_t *framed, float *horizontal, float *vertical,
                        float *density) noexcept {
  // The rows of N as bits, then its columns as the transposed rows.
  static_assert(n_cols == 64 && n_rows < 64, "a row and a column fit one word");
  uint64_t bits[64];
  for (int32_t r = 0; r < n_rows; ++r) bits[r] = row_bits(framed + (r + 1) * stride + 1);
  for (int32_t r = n_rows; r < 64; ++r) bits[r] = 0;
  for (int32_t r = 0; r < n_rows; ++r) spacing_of_bits(bits[r], n_cols, horizontal + r * n_cols, 1);
  transpose_bits(bits);
  // The columns' spacings one column after the other (63 values each) in
  // the density array, then transposed into place: whole-vector fills and
  // 4 x 4 blocks instead of a store per value 64 floats apart.
  static_assert(n_rows * n_cols <= 63 * 64, "the columns fit the density map");
  float *columns = density;
  for (int32_t c = 0; c < n_cols; ++c) spacing_of_bits(bits[c], n_rows, columns + c * n_rows, 1);
  int32_t r0 = 0;
#if defined(__SSE2__)
  // The last block of rows (60..62) is copied one by one: its fourth row
  // would read past the last column.
  for (; r0 + 4 <= n_rows - 3; r0 += 4)
    for (int32_t c0 = 0; c0 < n_cols; c0 += 4) {
      auto load = [&](int32_t c) { return _mm_loadu_ps(columns + c * n_rows + r0); };
      __m128 c_0 = load(c0), c_1 = load(c0 + 1), c_2 = load(c0 + 2), c_3 = load(c0 + 3);
      _MM_TRANSPOSE4_PS(c_0, c_1, c_2, c_3);
      _mm_storeu_ps(vertical + r0 * n_cols + c0, c_0);
      _mm_storeu_ps(vertical + (r0 + 1) * n_cols + c0, c_1);
      _mm_storeu_ps(vertical + (r0 + 2) * n_cols + c0, c_2);
      _mm_storeu_ps(vertical + (r0 + 3) * n_cols + c0, c_3);
    }
#endif
  for (int32_t r = r0; r < n_rows; ++r)
    for (int32_t c = 0; c < n_cols; ++c) vertical[r * n_cols + c] = columns[c * n_rows + r];
  static_assert(n_cols == 64, "the density map's width");
  orec_float_kernels_current().density(horizontal, vertical, n_rows * n_cols, density);
}

namespace {

// For k in 0..77, the first index whose profile value reaches the k-th
// target; the searches go on from the previous k as the targets grow.
void profile_map(const float *profile, int32_t length, double total, int32_t *map) {
  constexpr double f = 0.01282051282051282;  // 1/78
  int32_t i = 0;
  for (int32_t k = 0; k < out_side; ++k) {
    const double target = (k - 0.5) * (total * f);
    while (i < length - 1 && !(double{profile[i]} >= target)) ++i;
    map[k] = i;
  }
}

// The box counts above 2 of the 63 rows of N, one word a row (bit c:
// column c).
void count_bits(const uint8_t *counts, uint64_t *bits) {
  for (int32_t r = 0; r < n_rows; ++r) {
    const uint8_t *row = counts + static_cast<size_t>(r + 1) * stride + 1;
#if defined(__SSE2__)
    // Box counts are 0..4, so the signed byte comparison holds.
    const __m128i two = _mm_set1_epi8(2);
    uint64_t word = 0;
    for (int32_t i = 0; i < 64; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
      word |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, two))))
              << i;
    }
    bits[r] = word;
#else
    uint64_t word = 0;
    for (int32_t i = 0; i < 64; ++i) word |= static_cast<uint64_t>(row[i] > 2) << i;
    bits[r] = word;
#endif
  }
  for (int32_t r = n_rows; r < 64; ++r) bits[r] = 0;
}

// Writes 80 bytes, byte i the bit i of `low` (i < 64) or of `high`.
void bits_to_bytes(uint64_t low, uint64_t high, uint8_t *out) {
#if defined(__SSE2__)
  const __m128i select = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  const __m128i one = _mm_set1_epi8(1);
  for (int32_t i = 0; i < 80; i += 16) {
    const uint64_t word = i < 64 ? low : high;
    const auto chunk = static_cast<uint32_t>((word >> (i & 63)) & 0xFFFFu);
    // Bytes 0..7 the low byte of the chunk, bytes 8..15 its high byte.
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(chunk));
    v = _mm_unpacklo_epi8(v, v);
    v = _mm_unpacklo_epi16(v, v);
    v = _mm_unpacklo_epi32(v, v);
    const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(v, select), select);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_and_si128(set, one));
  }
#else
  for (int32_t i = 0; i < 80; ++i)
    out[i] = static_cast<uint8_t>((i < 64 ? low >> i : high >> (i - 64)) & 1);
#endif
}

}  // namespace

void ograd_resample(const float *density, const uint8_t *counts, uint8_t *resampled,
                    uint8_t *work) noexcept {
  float *X = reinterpret_cast<float *>(work);
  float *Y = X + n_cols;
  int32_t *colmap = reinterpret_cast<int32_t *>(Y + n_rows);
  int32_t *rowmap = colmap + out_side;

  // The column sums row by row, each still adding its rows in order.
  double column[n_cols] = {};
#if defined(__SSE2__)
  // Sixteen columns at a time over all rows, their sums kept in registers.
  for (int32_t i0 = 0; i0 < n_cols; i0 += 16) {
    __m128d sums[8];
    for (__m128d &sum : sums) sum = _mm_setzero_pd();
    for (int32_t r = 0; r < n_rows; ++r)
      for (int32_t q = 0; q < 4; ++q) {
        const __m128 v = _mm_loadu_ps(density + r * n_cols + i0 + 4 * q);
        sums[2 * q] = _mm_add_pd(sums[2 * q], _mm_cvtps_pd(v));
        sums[2 * q + 1] = _mm_add_pd(sums[2 * q + 1], _mm_cvtps_pd(_mm_movehl_ps(v, v)));
      }
    for (int32_t q = 0; q < 8; ++q) _mm_storeu_pd(column + i0 + 2 * q, sums[q]);
  }
#else
  for (int32_t r = 0; r < n_rows; ++r)
    for (int32_t i = 0; i < n_cols; ++i) column[i] += density[r * n_cols + i];
#endif
  double running = 0.0;
  for (int32_t i = 0; i < n_cols; ++i) {
    running += 1.25 + column[i];
    X[i] = static_cast<float>(running);
  }
  const double Xt = running;
  // The row sums several rows at a time, so that their chains of additions
  // (each in its own order) overlap.
  double row[n_rows];
  int32_t j = 0;
#if defined(__SSE2__)
  // Eight rows at a time, two rows a vector of doubles (lane 0 the first):
  // each lane still adds its row's values in the order of the columns.
  for (; j + 8 <= n_rows; j += 8) {
    const float *d = density + j * n_cols;
    __m128d sums[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (int32_t c = 0; c < n_cols; c += 4)
      for (int32_t p = 0; p < 4; ++p) {
        const __m128 a = _mm_loadu_ps(d + 2 * p * n_cols + c), b = _mm_loadu_ps(d + (2 * p + 1) * n_cols + c);
        const __m128 low = _mm_unpacklo_ps(a, b), high = _mm_unpackhi_ps(a, b);
        sums[p] = _mm_add_pd(sums[p], _mm_cvtps_pd(low));
        sums[p] = _mm_add_pd(sums[p], _mm_cvtps_pd(_mm_movehl_ps(low, low)));
        sums[p] = _mm_add_pd(sums[p], _mm_cvtps_pd(high));
        sums[p] = _mm_add_pd(sums[p], _mm_cvtps_pd(_mm_movehl_ps(high, high)));
      }
    for (int32_t p = 0; p < 4; ++p) _mm_storeu_pd(row + j + 2 * p, sums[p]);
  }
#endif
  for (; j + 4 <= n_rows; j += 4) {
    const float *d = density + j * n_cols;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int32_t c = 0; c < n_cols; ++c) {
      s0 += d[c];
      s1 += d[n_cols + c];
      s2 += d[2 * n_cols + c];
      s3 += d[3 * n_cols + c];
    }
    row[j] = s0, row[j + 1] = s1, row[j + 2] = s2, row[j + 3] = s3;
  }
  for (; j < n_rows; ++j) {
    double s = 0.0;
    for (int32_t c = 0; c < n_cols; ++c) s += density[j * n_cols + c];
    row[j] = s;
  }
  running = 0.0;
  for (j = 0; j < n_rows; ++j) {
    running += 1.25 + row[j];
    Y[j] = static_cast<float>(running);
  }
  const double Yt = running;
  profile_map(X, n_cols, Xt, colmap);
  profile_map(Y, n_rows, Yt, rowmap);

  // Pixel (l, m) of the 78 x 78 image inside the zero frame is the box
  // count at (rowmap[l - 1], colmap[m - 1]) above 2. The columns are
  // sampled on the transposed bits, a word per source column, and
  // transposed back: a 78-bit row (two words, shifted one up for the
  // frame) per source row, which the output rows copy.
  uint64_t bits[64], sampled[128];
  count_bits(counts, bits);
  transpose_bits(bits);
  for (int32_t m = 0; m < out_side; ++m) sampled[m] = bits[colmap[m]];
  for (int32_t m = out_side; m < 128; ++m) sampled[m] = 0;
  transpose_bits(sampled);       // rows 0..63 of the columns 0..63
  transpose_bits(sampled + 64);  // of the columns 64..77
  std::memset(resampled, 0, side);
  std::memset(row_of(resampled, side - 1), 0, side);
  for (int32_t l = 1; l <= out_side; ++l) {
    uint8_t *out = row_of(resampled, l);
    if (l > 1 && rowmap[l - 1] == rowmap[l - 2]) {
      std::memcpy(out, out - stride, side);
      continue;
    }
    const int32_t r = rowmap[l - 1];
    bits_to_bytes(sampled[r] << 1, (sampled[64 + r] << 1) | (sampled[r] >> 63), out);
  }
}

void ograd_scratch_init(uint8_t *block) noexcept {
  uint32_t offset = static_cast<uint32_t>(table_bytes);
  for (int32_t r = 0; r < ograd_region_count; ++r) {
    std::memcpy(block + static_cast<size_t>(r) * sizeof offset, &offset, sizeof offset);
    if (r < ograd_region_count - 1) offset += static_cast<uint32_t>(region_sizes[r]);
  }
}

bool ograd_prepare(orec_t &rec, const float *columns, const uint8_t *kept) noexcept {
  if (!rec.grad_image.allocate(ograd_image_size) || !rec.grad_scratch.allocate(ograd_scratch_size))
    return false;
  ograd_scratch_init(rec.grad_scratch.data());
  rec.grad_columns = columns;
  rec.grad_kept = kept;
  return true;
}

uint8_t *ograd_region_of(uint8_t *block, int32_t region) noexcept {
  return block + region_offset(block, region);
}

const uint8_t *ograd_region_of(const uint8_t *block, int32_t region) noexcept {
  return block + region_offset(block, region);
}

const float *ograd_result(const orec_t &rec) noexcept {
  return reinterpret_cast<const float *>(ograd_region_of(rec.grad_scratch.data(), ograd_projected));
}

void ograd_line_spacing(const uint8_t *line, int32_t step, int32_t length, float *out,
                        int32_t out_step) noexcept {
  if (length < 1 || length > 64) return;
  uint64_t ink = 0;
  for (int32_t i = 0; i < length; ++i)
    ink |= static_cast<uint64_t>(line[static_cast<ptrdiff_t>(i) * step] != 0) << i;
  spacing_of_bits(ink, length, out, out_step);
}

void ograd_majority_filter(const uint8_t *in, uint8_t *out) noexcept {
  auto at = [&](const uint8_t *image, int32_t y, int32_t x) {
    return image[static_cast<size_t>(y) * stride + static_cast<size_t>(x)];
  };
  auto set = [&](int32_t y, int32_t x, uint8_t v) {
    out[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] = v;
  };
  // The 3 x 3 sums as sums of three column sums of three (at most 9 x 255,
  // 16 bits), divided by 5 as floor(s * 13108 / 2^16), exact below 16384.
  for (int32_t y = 2; y <= side - 3; ++y) {
    const uint8_t *above = in + static_cast<size_t>(y - 1) * stride;
    const uint8_t *here = above + stride, *below = here + stride;
    uint8_t *row = out + static_cast<size_t>(y) * stride;
#if defined(__SSE2__)
    // Column sums of columns 0..79, then eight outputs a step over columns
    // 2..77, the last step overlapping the one before.
    alignas(16) uint16_t column[side];
    const __m128i zero = _mm_setzero_si128();
    for (int32_t x = 0; x < side; x += 8) {
      auto widen = [&](const uint8_t *p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + x)), zero);
      };
      _mm_store_si128(reinterpret_cast<__m128i *>(column + x),
                      _mm_add_epi16(_mm_add_epi16(widen(above), widen(here)), widen(below)));
    }
    const __m128i fifth = _mm_set1_epi16(13108), low_byte = _mm_set1_epi16(0xFF);
    for (int32_t x = 2;; x = x + 8 <= side - 3 - 7 ? x + 8 : side - 3 - 7) {
      auto at_column = [&](int32_t c) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(column + c));
      };
      const __m128i sum =
          _mm_add_epi16(_mm_add_epi16(at_column(x - 1), at_column(x)), at_column(x + 1));
      // The low byte of the quotient, as the conversion to a byte keeps it.
      const __m128i q = _mm_and_si128(_mm_mulhi_epu16(sum, fifth), low_byte);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(row + x), _mm_packus_epi16(q, zero));
      if (x == side - 3 - 7) break;
    }
#else
    uint16_t column[side];
    for (int32_t x = 1; x <= side - 2; ++x)
      column[x] = static_cast<uint16_t>(above[x] + here[x] + below[x]);
    for (int32_t x = 2; x <= side - 3; ++x)
      row[x] = static_cast<uint8_t>((column[x - 1] + column[x] + column[x + 1]) / 5);
#endif
  }
  for (int32_t x = 2; x <= side - 3; ++x) {
    set(1, x, at(out, 2, x));
    set(side - 2, x, at(out, side - 3, x));
  }
  // Column 78 repeats one fixed pixel (row 2, column 77) in every row.
  const uint8_t right = at(out, 2, side - 3);
  for (int32_t y = 1; y <= side - 2; ++y) {
    set(y, 1, at(out, y, 2));
    set(y, side - 2, right);
  }
  for (int32_t i = 0; i < side; ++i) {
    set(0, i, 0);
    set(side - 1, i, 0);
    set(i, 0, 0);
    set(i, side - 1, 0);
  }
}

int ograd_extract(int32_t generation, orec_t *rec, const orec_image_t *image,
                  const orec_rect_t *rect) noexcept {
  (void)generation;  // generations 2 and 6 share the pipeline
  if (rec == nullptr || image == nullptr || image->address == nullptr || rect == nullptr)
    return -1;
  if (rect->width > orec_max_side || rect->height > orec_max_side) return -1;
  if (rect->width < 5 && rect->height < 5) return -1;
  if (rect->width <= 0 || rect->height <= 0 || rect->x < 0 || rect->y < 0) return -1;
  // The normalization takes the bytes per row as a signed 16-bit value.
  if (image->bytes_per_row < -32768 || image->bytes_per_row > 32767) return -1;
  if (rec->grad_image.size() < ograd_image_size || rec->grad_scratch.size() < ograd_scratch_size ||
      rec->grad_columns == nullptr || rec->grad_kept == nullptr)
    return -1;

  // The left edge goes into the row address in whole bytes, so that the
  // normalization sees a bit offset below 8 however wide the bitmap is.
  const unsigned char *first_row = image->address +
                                   static_cast<ptrdiff_t>(int64_t{rect->y} * image->bytes_per_row) +
                                   rect->x / 8;
  uint8_t *normalized = rec->grad_image.data();
  if (ograd_normalize(first_row, image->bytes_per_row, rect->height, rect->x % 8, rect->width,
                      normalized, 0) != 0)
    return -1;

  uint8_t *block = rec->grad_scratch.data();
  uint8_t *framed = ograd_region_of(block, ograd_framed);
  uint8_t *counts = ograd_region_of(block, ograd_box_counts);
  uint8_t *cleaned = ograd_region_of(block, ograd_cleaned);
  uint8_t *resampled = ograd_region_of(block, ograd_resampled);
  int32_t *xs = region_as<int32_t>(block, ograd_points_x);
  int32_t *ys = region_as<int32_t>(block, ograd_points_y);
  int32_t *codes = region_as<int32_t>(block, ograd_codes);

  frame_image(normalized, framed);
  box_counts(framed, counts);
  // The density stages use the regions of the contour lists and codes
  // before those are written.
  float *density = region_as<float>(block, ograd_codes);
  ograd_line_density(framed, region_as<float>(block, ograd_points_x), region_as<float>(block, ograd_points_y),
              density);
  ograd_resample(density, counts, resampled, ograd_region_of(block, ograd_counts));
  ograd_majority_filter(resampled, cleaned);

  const int32_t entries = ograd_trace_contours(cleaned, xs, ys, ograd_contour_capacity);
  ograd_contour_directions(xs, ys, entries, codes);
  int32_t *histogram = region_as<int32_t>(block, ograd_counts);
  ograd_direction_histogram(xs, ys, codes, entries, histogram);
  float *pooled = region_as<float>(block, ograd_pooled);
  ograd_pool_counts(histogram, pooled);
  float *feature = region_as<float>(block, ograd_features);
  const orec_float_kernels &kernels = orec_float_kernels_current();
  kernels.blur_decimate(pooled, feature);
  ograd_compress(feature);
  // Region 1 lies over the start of region 2, which has served by now.
  kernels.project(rec->grad_columns, rec->grad_kept, feature,
                  region_as<float>(block, ograd_projected));
  return 0;
}
