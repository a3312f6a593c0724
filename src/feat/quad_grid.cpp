#include "feat/quad_grid.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// What a window of each quad code adds to a row's four 16-bit direction
// lanes (direction d in bits 16d..16d+15): one in its direction's lane, or
// nothing. Adding without branches keeps the loop free of mispredictions.
struct QuadIncrement {
  uint64_t v[16];
};
constexpr QuadIncrement make_increment() {
  QuadIncrement t{};
  for (int code = 0; code < 16; ++code) {
    const int d = ofeat_quad_direction[code];
    t.v[code] = d < 4 ? uint64_t{1} << (16 * d) : 0;
  }
  return t;
}
constexpr QuadIncrement quad_increment_table = make_increment();
constexpr const uint64_t *quad_increment = quad_increment_table.v;

// Each bitmap byte spread to its eight grid bytes (0 or 8), leftmost first.
struct ByteSpread {
  uint8_t v[256][8];
};
constexpr ByteSpread make_spread() {
  ByteSpread t{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned k = 0; k < 8; ++k) t.v[b][k] = (b & (0x80u >> k)) ? 8 : 0;
  return t;
}
constexpr ByteSpread spread = make_spread();

// Marks the set bits of v (leftmost pixel at dst[0]) one by one.
void mark_bits(uint8_t *dst, unsigned v) noexcept {
  while (v != 0) {
    const int b = std::countl_zero(static_cast<uint8_t>(v));  // leftmost black pixel
    v &= ~(0x80u >> b);
    dst[b] = 8;
  }
}

// Marks the black pixels of one bitmap row in its grid row `dst` (pixel 0 of
// the rectangle at dst[0]). Reads only the bytes holding the row's pixels;
// a zero byte is skipped whole.
void unpack_row(uint8_t *dst, const uint8_t *src, int bit_offset, int width) noexcept {
  const int last_bit = bit_offset + width - 1;  // in bits from src[0]'s leftmost pixel
  const int last_byte = last_bit / 8;
  const unsigned last_mask = (0xFF00u >> (last_bit % 8 + 1)) & 0xFFu;
  // The first and last bytes are masked to the rectangle's bits and marked
  // bit by bit; the bytes between lie wholly inside and are spread 8 at once.
  unsigned first = src[0] & (0xFFu >> bit_offset);
  if (last_byte == 0) first &= last_mask;
  if (first != 0) mark_bits(dst, (first << bit_offset) & 0xFFu);
  if (last_byte == 0) return;
  for (int k = 1; k < last_byte; ++k) {
    const uint8_t v = src[k];
    if (v != 0) std::memcpy(dst + (k * 8 - bit_offset), spread.v[v], 8);
  }
  const unsigned last = src[last_byte] & last_mask;
  if (last != 0) mark_bits(dst + (last_byte * 8 - bit_offset), last);
}

// Direction lanes of the windows of one grid row (top-left pixels in `top`,
// the row below at top + grid_w) at columns c0..c1, at most 267 of them:
// prefix[k] receives the lanes of columns c0 .. c0 + k - 1 (prefix[0] = 0),
// and the lanes of all of them are returned.
inline uint64_t row_lanes(const uint8_t *top, int grid_w, int c0, int c1,
                          uint64_t *prefix) noexcept {
  const uint8_t *bot = top + grid_w;
  // Black is 8 (bit 3): a column supplies bit 2 from the top row (8 >> 1)
  // and bit 3 from the bottom row as a window's right column, and the same
  // shifted right by two as the next window's left column. Each window forms
  // only its right column afresh, and successive windows do not wait on
  // each other's code.
  unsigned right = static_cast<unsigned>(top[c0] >> 1) | bot[c0];
  uint64_t run = 0;
  prefix[0] = 0;
  for (int c = c0; c <= c1; ++c) {
    const unsigned left = right >> 2;
    right = static_cast<unsigned>(top[c + 1] >> 1) | bot[c + 1];
    run += quad_increment[left | right];
    prefix[c - c0 + 1] = run;
  }
  return run;
}

// The aspect padding of a w x h rectangle: f columns left and right, g rows
// above and below. False for sizes the grid cannot hold, which are refused
// rather than written past it.
bool grid_padding(int w, int h, int bit_offset, int *f, int *g) noexcept {
  if (w <= 0) return false;
  if (w > ofeat_max_side || h < 1 || h > ofeat_max_side || bit_offset < 0 || bit_offset > 7)
    return false;
  const int ratio = (100 * h) / w;
  *f = 0;
  *g = 0;
  if (ratio < 40)
    *g = (2 * w - 5 * h) / 10;
  else if (ratio > 250)
    *f = (2 * h - 5 * w) / 10;
  return true;
}

}  // namespace

int ofeat_unpack_grid(uint8_t *grid, const uint8_t *first_byte, int bytes_per_row, int *height,
                      int bit_offset, int *width) noexcept {
  const int w = *width, h = *height;
  int f = 0, g = 0;  // horizontal and vertical padding on each side
  if (!grid_padding(w, h, bit_offset, &f, &g)) return -1;
  const int wp = w + 2 * f, hp = h + 2 * g;
  const int grid_w = wp + 2;
  std::memset(grid, 0, static_cast<size_t>(grid_w) * static_cast<size_t>(hp + 2));

  uint8_t *dst = grid + static_cast<size_t>(g + 1) * grid_w + (f + 1);
  const uint8_t *src = first_byte;
  for (int j = 0; j < h; ++j, dst += grid_w, src += bytes_per_row)
    unpack_row(dst, src, bit_offset, w);

  *width = wp;
  *height = hp;
  return 0;
}

void ofeat_count_quads(const uint8_t *grid, int grid_w, int x0, int x1, int y0, int y1,
                       int16_t counts[4]) noexcept {
  uint32_t n[4] = {};
  if (x0 <= x1) {
    uint64_t prefix[ofeat_grid_side + 1];
    for (int r = y0; r <= y1; ++r) {
      const uint64_t row = row_lanes(grid + static_cast<size_t>(r) * grid_w, grid_w, x0, x1, prefix);
      for (int d = 0; d < 4; ++d) n[d] += static_cast<uint32_t>(row >> (16 * d)) & 0xFFFFu;
    }
  }
  // The counters are 16-bit and wrap.
  for (int d = 0; d < 4; ++d) counts[d] = static_cast<int16_t>(static_cast<uint16_t>(n[d]));
}

void ofeat_count_bands(const uint8_t *grid, int grid_w, int bands, const int *col_start,
                       const int *col_end, const int *row_start, const int *row_end,
                       int16_t (*cells)[4]) noexcept {
  const int c0 = col_start[0], c1 = col_end[bands - 1];
  uint64_t prefix[ofeat_grid_side + 1];
  uint64_t acc[ofeat_count_bands_max];  // per column band, four 16-bit lanes
  for (int j = 0; j < bands; ++j) {
    for (int i = 0; i < bands; ++i) acc[i] = 0;
    for (int r = row_start[j]; r <= row_end[j]; ++r) {
      row_lanes(grid + static_cast<size_t>(r) * grid_w, grid_w, c0, c1, prefix);
      // Lanes only grow along a row, so differences never borrow across lanes.
      for (int i = 0; i < bands; ++i)
        acc[i] += prefix[col_end[i] + 1 - c0] - prefix[col_start[i] - c0];
    }
    for (int i = 0; i < bands; ++i)
      for (int d = 0; d < 4; ++d)
        cells[j * bands + i][d] = static_cast<int16_t>(static_cast<uint16_t>(acc[i] >> (16 * d)));
  }
}

namespace {

// `count` bytes (0 to 8) from p as the top bytes of a word, the first
// byte topmost, the rest zero.
inline uint64_t load_top_bytes(const uint8_t *p, int count) noexcept {
  if (count >= 8) {
    uint64_t v;
    std::memcpy(&v, p, sizeof(v));
    return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
  }
  uint64_t v = 0;
  for (int k = 0; k < count; ++k) v |= uint64_t{p[k]} << (56 - 8 * k);
  return v;
}

// Puts the w pixels of one bitmap row (from bit bit_offset of src) into the
// grid row at columns shift .. shift + w - 1. Reads only the bytes holding
// the row's pixels (straight from the row: a copy would stall the word
// loads); the grid row must be zero.
void unpack_bit_row(uint64_t *dst, const uint8_t *src, int bit_offset, int w, int shift) noexcept {
  const int bytes = (bit_offset + w + 7) / 8;
  const int words = (w + 63) / 64;
  const int word_shift = shift / 64, bit_shift = shift % 64;
  for (int t = 0; t < words; ++t) {
    // Pixels 64t .. 64t + 63: the word from byte 8t on, moved left by the
    // bit offset, the pixels past the row's last cleared.
    const int first = 8 * t;
    const uint64_t top = load_top_bytes(src + first, bytes - first < 8 ? bytes - first : 8);
    uint64_t v = top;
    if (bit_offset != 0) {
      const uint64_t next = first + 8 < bytes ? src[first + 8] : 0;
      v = (top << bit_offset) | (next >> (8 - bit_offset));
    }
    const int left = w - 64 * t;
    if (left < 64) v &= ~(~uint64_t{0} >> left);
    if (v == 0) continue;
    const int at = t + word_shift;
    dst[at] |= v >> bit_shift;
    if (bit_shift != 0 && at + 1 < ofeat_bit_words) dst[at + 1] |= v << (64 - bit_shift);
  }
}

// Row `r` moved one column left: column c holds what column c + 1 held.
inline uint64_t next_column(const uint64_t *row, int t, int words) noexcept {
  return (row[t] << 1) | (t + 1 < words ? row[t + 1] >> 63 : 0);
}

// The mask of columns first..last (inclusive) within word t.
inline uint64_t column_mask(int first, int last, int t) noexcept {
  const int lo = first - 64 * t, hi = last - 64 * t;  // bit positions from the left
  if (hi < 0 || lo > 63) return 0;
  const uint64_t from = lo <= 0 ? ~uint64_t{0} : ~uint64_t{0} >> lo;
  const uint64_t to = hi >= 63 ? ~uint64_t{0} : ~(~uint64_t{0} >> (hi + 1));
  return from & to;
}

}  // namespace

int ofeat_unpack_bits(ofeat_bit_row *rows, const uint8_t *first_byte, int bytes_per_row,
                      int *height, int bit_offset, int *width) noexcept {
  const int w = *width, h = *height;
  int f = 0, g = 0;
  if (!grid_padding(w, h, bit_offset, &f, &g)) return -1;
  const int wp = w + 2 * f, hp = h + 2 * g;
  std::memset(rows, 0, sizeof(ofeat_bit_row) * static_cast<size_t>(hp + 2));
  const uint8_t *src = first_byte;
  for (int j = 0; j < h; ++j, src += bytes_per_row)
    unpack_bit_row(rows[g + 1 + j], src, bit_offset, w, f + 1);
  *width = wp;
  *height = hp;
  return 0;
}

namespace {

// The words of a row that hold window columns and, per band, its words and
// column masks.
struct band_layout {
  int words;
  bool one_word;  // every window in word 0 (glyphs up to 63 columns, the common case)
  int first_word[ofeat_count_bands_max], last_word[ofeat_count_bands_max];
  uint64_t masks[ofeat_count_bands_max][ofeat_bit_words];
};

__attribute__((always_inline)) inline void lay_out_bands(int bands, const int *col_start,
                                                         const int *col_end, band_layout &l) noexcept {
  // A window also reads the column right of it, which next_column brings in.
  const int last_column = col_end[bands - 1] + 1;
  l.words = last_column < 0 ? 1 : last_column / 64 + 1;
  for (int i = 0; i < bands; ++i) {
    l.first_word[i] = 0;
    l.last_word[i] = -1;  // empty band
    if (col_end[i] < col_start[i]) continue;
    l.first_word[i] = col_start[i] / 64;
    l.last_word[i] = col_end[i] / 64;
    for (int t = l.first_word[i]; t <= l.last_word[i]; ++t)
      l.masks[i][t] = column_mask(col_start[i], col_end[i], t);
  }
  l.one_word = l.words == 1;
  for (int i = 0; i < bands && l.one_word; ++i) l.one_word = l.last_word[i] <= 0;
}

// The direction table as logic, for the windows whose left columns are the
// bits of tl (top) and bl (bottom), their right columns in tr and br: two
// pixels side by side in one row are horizontal, one above the other
// vertical; the diagonal pairs alone or with one more pixel are rising or
// falling.
__attribute__((always_inline)) inline void window_directions(uint64_t tl, uint64_t bl, uint64_t tr,
                                                             uint64_t br, uint64_t d[4]) noexcept {
  d[0] = (tl & tr & ~bl & ~br) | (bl & br & ~tl & ~tr);
  d[1] = bl & tr & ~(tl & br);
  d[2] = (tl & bl & ~tr & ~br) | (tr & br & ~tl & ~bl);
  d[3] = tl & br & ~(bl & tr);
}

// The counters are 16-bit and wrap.
__attribute__((always_inline)) inline int16_t counter(uint64_t n) noexcept {
  return static_cast<int16_t>(static_cast<uint16_t>(n));
}

// Inlined into each compiled copy below.
__attribute__((always_inline)) inline void count_bands_bits(
    const ofeat_bit_row *rows, int bands, const int *col_start, const int *col_end,
    const int *row_start, const int *row_end, int16_t (*cells)[4]) noexcept {
  band_layout l;
  lay_out_bands(bands, col_start, col_end, l);
  if (l.one_word) {
    uint64_t mask[ofeat_count_bands_max];
    for (int i = 0; i < bands; ++i) mask[i] = l.last_word[i] == 0 ? l.masks[i][0] : 0;
    for (int j = 0; j < bands; ++j) {
      uint32_t acc[ofeat_count_bands_max][4] = {};
      for (int r = row_start[j]; r <= row_end[j]; ++r) {
        const uint64_t tl = rows[r][0], bl = rows[r + 1][0];
        uint64_t d[4];
        window_directions(tl, bl, tl << 1, bl << 1, d);
        for (int i = 0; i < bands; ++i)
          for (int k = 0; k < 4; ++k) acc[i][k] += static_cast<uint32_t>(std::popcount(d[k] & mask[i]));
      }
      for (int i = 0; i < bands; ++i)
        for (int k = 0; k < 4; ++k) cells[j * bands + i][k] = counter(acc[i][k]);
    }
    return;
  }
  const int words = l.words;
  for (int j = 0; j < bands; ++j) {
    uint32_t acc[ofeat_count_bands_max][4] = {};
    for (int r = row_start[j]; r <= row_end[j]; ++r) {
      const uint64_t *top = rows[r], *bottom = rows[r + 1];
      uint64_t dir[ofeat_bit_words][4];
      for (int t = 0; t < words; ++t)
        window_directions(top[t], bottom[t], next_column(top, t, words), next_column(bottom, t, words),
                          dir[t]);
      for (int i = 0; i < bands; ++i)
        for (int t = l.first_word[i]; t <= l.last_word[i]; ++t)
          for (int k = 0; k < 4; ++k)
            acc[i][k] += static_cast<uint32_t>(std::popcount(dir[t][k] & l.masks[i][t]));
    }
    for (int i = 0; i < bands; ++i)
      for (int k = 0; k < 4; ++k) cells[j * bands + i][k] = counter(acc[i][k]);
  }
}

// Counting is popcounts: on x86 it is also compiled for the processors that
// have the instruction, chosen once at run time.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
__attribute__((target("popcnt"))) void count_bands_popcnt(
    const ofeat_bit_row *rows, int bands, const int *col_start, const int *col_end,
    const int *row_start, const int *row_end, int16_t (*cells)[4]) noexcept {
  count_bands_bits(rows, bands, col_start, col_end, row_start, row_end, cells);
}
#define TW_HAVE_POPCNT_COPY 1
#endif

#if defined(__x86_64__)
#define TW_HAVE_VECTOR_POPCOUNT_COPY 1
// GCC's headers pass an undefined vector to the lane insertions and
// extractions, which its own analysis then reports as uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// With popcounts of vector lanes, the four directions of a window row are
// counted together: lane k of an accumulator counts direction k. In one
// 512-bit vector go two bands (one word each) or one band's two words.
#define TW_VECTOR_POPCOUNT __attribute__((target("avx512f,avx512vl,avx512vpopcntdq")))

TW_VECTOR_POPCOUNT inline __m512i two_halves(__m256i low, __m256i high) noexcept {
  return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// The four direction words of a window row as the lanes of a vector.
TW_VECTOR_POPCOUNT inline __m256i direction_lanes(uint64_t tl, uint64_t bl, uint64_t tr,
                                                  uint64_t br) noexcept {
  uint64_t d[4];
  window_directions(tl, bl, tr, br, d);
  return _mm256_set_epi64x(static_cast<long long>(d[3]), static_cast<long long>(d[2]),
                           static_cast<long long>(d[1]), static_cast<long long>(d[0]));
}

// Writes the counts of band cells j * bands + first and the next one (when
// `both`) from the halves of `acc`.
TW_VECTOR_POPCOUNT inline void store_pair(__m512i acc, int16_t (*cells)[4], int at, bool both) noexcept {
  alignas(64) uint64_t lanes[8];
  _mm512_store_si512(lanes, acc);
  for (int k = 0; k < 4; ++k) cells[at][k] = counter(lanes[k]);
  if (both)
    for (int k = 0; k < 4; ++k) cells[at + 1][k] = counter(lanes[4 + k]);
}

template <int Bands>
TW_VECTOR_POPCOUNT void count_bands_vector(const ofeat_bit_row *rows, const int *col_start,
                                           const int *col_end, const int *row_start,
                                           const int *row_end, int16_t (*cells)[4]) noexcept {
  band_layout l;
  lay_out_bands(Bands, col_start, col_end, l);
  if (l.one_word) {
    // Bands 2p and 2p + 1 in pair p; an odd last band pairs with nothing.
    constexpr int pairs = (Bands + 1) / 2;
    __m512i mask[pairs];
    for (int p = 0; p < pairs; ++p) {
      uint64_t m[2];
      for (int h = 0; h < 2; ++h) {
        const int i = 2 * p + h;
        m[h] = i < Bands && l.last_word[i] == 0 ? l.masks[i][0] : 0;
      }
      mask[p] = two_halves(_mm256_set1_epi64x(static_cast<long long>(m[0])),
                           _mm256_set1_epi64x(static_cast<long long>(m[1])));
    }
    for (int j = 0; j < Bands; ++j) {
      __m512i acc[pairs];
      for (int p = 0; p < pairs; ++p) acc[p] = _mm512_setzero_si512();
      for (int r = row_start[j]; r <= row_end[j]; ++r) {
        const uint64_t tl = rows[r][0], bl = rows[r + 1][0];
        const __m512i d = _mm512_broadcast_i64x4(direction_lanes(tl, bl, tl << 1, bl << 1));
        for (int p = 0; p < pairs; ++p)
          acc[p] = _mm512_add_epi64(acc[p], _mm512_popcnt_epi64(_mm512_and_si512(d, mask[p])));
      }
      for (int p = 0; p < pairs; ++p) store_pair(acc[p], cells, j * Bands + 2 * p, 2 * p + 1 < Bands);
    }
    return;
  }
  // A band is narrower than a word, so it spans words w and w + 1 at most:
  // its vector holds the directions of both (a zero word past the last).
  const int words = l.words;
  int word[Bands];
  __m512i mask[Bands];
  for (int i = 0; i < Bands; ++i) {
    const int w = l.last_word[i] < 0 ? 0 : l.first_word[i];
    const bool used = l.last_word[i] >= w && l.last_word[i] >= 0;
    word[i] = w;
    const uint64_t low = used ? l.masks[i][w] : 0;
    const uint64_t high = used && l.last_word[i] > w ? l.masks[i][w + 1] : 0;
    mask[i] = two_halves(_mm256_set1_epi64x(static_cast<long long>(low)),
                         _mm256_set1_epi64x(static_cast<long long>(high)));
  }
  for (int j = 0; j < Bands; ++j) {
    __m512i acc[Bands];
    for (int i = 0; i < Bands; ++i) acc[i] = _mm512_setzero_si512();
    for (int r = row_start[j]; r <= row_end[j]; ++r) {
      const uint64_t *top = rows[r], *bottom = rows[r + 1];
      __m256i dir[ofeat_bit_words + 1];
      for (int t = 0; t < words; ++t)
        dir[t] = direction_lanes(top[t], bottom[t], next_column(top, t, words),
                                 next_column(bottom, t, words));
      dir[words] = _mm256_setzero_si256();
      for (int i = 0; i < Bands; ++i) {
        const __m512i d = two_halves(dir[word[i]], dir[word[i] + 1]);
        acc[i] = _mm512_add_epi64(acc[i], _mm512_popcnt_epi64(_mm512_and_si512(d, mask[i])));
      }
    }
    for (int i = 0; i < Bands; ++i) {
      // The two words' counts of band i added.
      const __m256i sum = _mm256_add_epi64(_mm512_castsi512_si256(acc[i]),
                                           _mm512_extracti64x4_epi64(acc[i], 1));
      alignas(32) uint64_t lanes[4];
      _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), sum);
      for (int k = 0; k < 4; ++k) cells[j * Bands + i][k] = counter(lanes[k]);
    }
  }
}

// The band counts of the meshes (7, 9, 11 or 13 bands); false for other
// band counts, which the other copies take.
TW_VECTOR_POPCOUNT bool count_bands_vector_popcount(const ofeat_bit_row *rows, int bands,
                                                    const int *col_start, const int *col_end,
                                                    const int *row_start, const int *row_end,
                                                    int16_t (*cells)[4]) noexcept {
  switch (bands) {
    case 7: count_bands_vector<7>(rows, col_start, col_end, row_start, row_end, cells); return true;
    case 9: count_bands_vector<9>(rows, col_start, col_end, row_start, row_end, cells); return true;
    case 11: count_bands_vector<11>(rows, col_start, col_end, row_start, row_end, cells); return true;
    case 13: count_bands_vector<13>(rows, col_start, col_end, row_start, row_end, cells); return true;
    default: return false;
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Whether the processor runs copy `copy` (ofeat_count_bands_copy).
bool copy_usable(int copy) noexcept {
  switch (copy) {
    case 0: return true;
#ifdef TW_HAVE_POPCNT_COPY
    case 1: return __builtin_cpu_supports("popcnt");
#endif
#ifdef TW_HAVE_VECTOR_POPCOUNT_COPY
    case 2:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512vpopcntdq");
#endif
    default: return false;
  }
}

// The best copy this processor runs.
int best_copy() noexcept {
  static const int best = [] {
    int copy = ofeat_count_bands_copies - 1;
    while (copy > 0 && !copy_usable(copy)) --copy;
    return copy;
  }();
  return best;
}

}  // namespace

bool ofeat_count_bands_copy(int copy, const ofeat_bit_row *rows, int bands, const int *col_start,
                            const int *col_end, const int *row_start, const int *row_end,
                            int16_t (*cells)[4]) noexcept {
  if (copy < 0 || copy >= ofeat_count_bands_copies || !copy_usable(copy)) return false;
#ifdef TW_HAVE_VECTOR_POPCOUNT_COPY
  if (copy == 2 &&
      count_bands_vector_popcount(rows, bands, col_start, col_end, row_start, row_end, cells))
    return true;
#endif
#ifdef TW_HAVE_POPCNT_COPY
  if (copy >= 1) {
    count_bands_popcnt(rows, bands, col_start, col_end, row_start, row_end, cells);
    return true;
  }
#endif
  count_bands_bits(rows, bands, col_start, col_end, row_start, row_end, cells);
  return true;
}

void ofeat_count_bands_bits(const ofeat_bit_row *rows, int bands, const int *col_start,
                            const int *col_end, const int *row_start, const int *row_end,
                            int16_t (*cells)[4]) noexcept {
  ofeat_count_bands_copy(best_copy(), rows, bands, col_start, col_end, row_start, row_end, cells);
}
