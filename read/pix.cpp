#include "read/pix.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>
#include <mutex>

#include "read/engine.h"

namespace reading {

void PixDeleter::operator()(Pix *p) const noexcept { pixDestroy(&p); }
void BoxaDeleter::operator()(Boxa *b) const noexcept { boxaDestroy(&b); }
void PixaDeleter::operator()(Pixa *p) const noexcept { pixaDestroy(&p); }

PixPtr checked_pix(Pix *p, const char *doing) {
  if (!p) throw Error(std::string("out of memory ") + doing);
  return PixPtr(p);
}

void quiet_imaging_library() {
  static std::once_flag once;
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

// The library keeps 1-bit rows as 32-bit words, leftmost pixel in the most
// significant bit, so the bytes of a row are those of the Bitmap in the
// order of each word's significance: whole words are swapped at once on
// little-endian machines, the bytes of a last partial word one by one.
namespace {

inline l_uint32 word_of_bytes(const uint8_t *bytes) {
  l_uint32 w;
  std::memcpy(&w, bytes, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
  return w;
}

inline void bytes_of_word(l_uint32 w, uint8_t *bytes) {
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
  std::memcpy(bytes, &w, sizeof w);
}

}  // namespace

PixPtr to_pix(const Bitmap &b) {
  quiet_imaging_library();
  PixPtr pix(pixCreate(b.width > 0 ? b.width : 1, b.height > 0 ? b.height : 1, 1));
  if (!pix) throw Error("out of memory for a " + std::to_string(b.width) + " x " +
                        std::to_string(b.height) + " image");
  l_uint32 *data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  const int whole = b.bytes_per_row / 4;
  for (int y = 0; y < b.height; ++y) {
    const uint8_t *row = b.bits.data() + static_cast<size_t>(y) * b.bytes_per_row;
    l_uint32 *line = data + static_cast<size_t>(y) * wpl;
    for (int i = 0; i < whole; ++i) line[i] = word_of_bytes(row + 4 * i);
    for (int i = 4 * whole; i < b.bytes_per_row; ++i)
      line[i >> 2] |= static_cast<l_uint32>(row[i]) << (24 - 8 * (i & 3));
  }
  return pix;
}

Bitmap to_bitmap(Pix *pix) {
  if (pixGetDepth(pix) != 1 || pixGetColormap(pix) != nullptr)
    throw Error("internal: a 1-bit image without colour map was expected");
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  Bitmap b = Bitmap::blank(w, h);
  const l_uint32 *data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  const int whole = b.bytes_per_row / 4;
  // Bits beyond the width may be set in the library's padding: mask them.
  const uint8_t last_mask = static_cast<uint8_t>(0xFFu << ((8 - (w & 7)) & 7));
  for (int y = 0; y < h; ++y) {
    uint8_t *row = b.bits.data() + static_cast<size_t>(y) * b.bytes_per_row;
    const l_uint32 *line = data + static_cast<size_t>(y) * wpl;
    for (int i = 0; i < whole; ++i) bytes_of_word(line[i], row + 4 * i);
    for (int i = 4 * whole; i < b.bytes_per_row; ++i)
      row[i] = static_cast<uint8_t>(line[i >> 2] >> (24 - 8 * (i & 3)));
    if (b.bytes_per_row > 0) row[b.bytes_per_row - 1] &= last_mask;
  }
  return b;
}

namespace {

void require_grey(Pix *grey) {
  if (pixGetDepth(grey) != 8 || pixGetColormap(grey) != nullptr)
    throw Error("internal: an 8-bit grey image without colour map was expected");
}

// An 8-bit row of the library's image as bytes in pixel order (whole words,
// `bytes` holds 4 * words-per-line), and back.
void unpack_grey_row(const l_uint32 *line, int wpl, uint8_t *bytes) {
  for (int i = 0; i < wpl; ++i) bytes_of_word(line[i], bytes + 4 * i);
}

void pack_grey_row(const uint8_t *bytes, int wpl, l_uint32 *line) {
  for (int i = 0; i < wpl; ++i) line[i] = word_of_bytes(bytes + 4 * i);
}

}  // namespace

namespace {

// Weights in 128ths of the four neighbours x-1 .. x+2 for a sample a quarter
// pixel right of x (and, mirrored, a quarter left): both halves of each
// doubled pixel, aligned on pixel centres.
constexpr int kCubicQuarter[4] = {-9, 111, 29, -3};

inline int clamp_index(int i, int n) { return i < 0 ? 0 : i >= n ? n - 1 : i; }

}  // namespace

PixPtr scale_grey_2x_cubic(Pix *grey) {
  require_grey(grey);
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  PixPtr out = checked_pix(pixCreate(2 * w, 2 * h, 8), "scaling the image");
  const l_uint32 *src = pixGetData(grey);
  const int swpl = pixGetWpl(grey);
  l_uint32 *dst = pixGetData(out.get());
  const int dwpl = pixGetWpl(out.get());
  // Rows doubled across, in 128ths, then columns doubled down; five rows
  // doubled across at a time, in slots by row number, keep memory small.
  const int ww = 2 * w;
  std::vector<int32_t> slots, padded;
  std::vector<uint8_t> out_rows, row_bytes;  // the two output rows, an input row, in pixel order
  try {
    slots.resize(static_cast<size_t>(5) * ww);
    padded.resize(static_cast<size_t>(w) + 4);
    out_rows.resize(static_cast<size_t>(8) * dwpl);  // whole words
    row_bytes.resize(static_cast<size_t>(4) * swpl);
  } catch (const std::bad_alloc &) {
    throw Error("out of memory scaling the image");
  }
  int held[5] = {-1, -1, -1, -1, -1};
  auto across = [&](int y) -> const int32_t * {
    int32_t *row = slots.data() + static_cast<size_t>(y % 5) * ww;
    if (held[y % 5] == y) return row;
    held[y % 5] = y;
    // The row unpacked, two clamped pixels added at each end, so that the
    // loop below runs without index checks.
    unpack_grey_row(src + static_cast<size_t>(y) * swpl, swpl, row_bytes.data());
    int32_t *p = padded.data();
    for (int x = 0; x < w; ++x) p[x + 2] = row_bytes[static_cast<size_t>(x)];
    p[0] = p[1] = p[2];
    p[w + 2] = p[w + 3] = p[w + 1];
    for (int x = 0; x < w; ++x) {
      const int32_t *q = p + x;  // pixels x-2 .. x+2
      row[2 * x] = kCubicQuarter[3] * q[0] + kCubicQuarter[2] * q[1] + kCubicQuarter[1] * q[2] +
                   kCubicQuarter[0] * q[3];
      row[2 * x + 1] = kCubicQuarter[0] * q[1] + kCubicQuarter[1] * q[2] +
                       kCubicQuarter[2] * q[3] + kCubicQuarter[3] * q[4];
    }
    return row;
  };
  for (int y = 0; y < h; ++y) {
    // Rows y-2 .. y+2, clamped: at most five distinct rows, one per slot.
    const int32_t *r[5];
    for (int k = 0; k < 5; ++k) r[k] = across(clamp_index(y - 2 + k, h));
    l_uint32 *top = dst + static_cast<size_t>(2 * y) * dwpl;
    l_uint32 *bottom = top + dwpl;
    uint8_t *upper_row = out_rows.data(), *lower_row = upper_row + static_cast<size_t>(4) * dwpl;
    for (int x = 0; x < ww; ++x) {
      const int upper = kCubicQuarter[3] * r[0][x] + kCubicQuarter[2] * r[1][x] +
                        kCubicQuarter[1] * r[2][x] + kCubicQuarter[0] * r[3][x];
      const int lower = kCubicQuarter[0] * r[1][x] + kCubicQuarter[1] * r[2][x] +
                        kCubicQuarter[2] * r[3][x] + kCubicQuarter[3] * r[4][x];
      // 128 * 128ths, rounded.
      upper_row[x] = static_cast<uint8_t>(std::clamp((upper + 8192) >> 14, 0, 255));
      lower_row[x] = static_cast<uint8_t>(std::clamp((lower + 8192) >> 14, 0, 255));
    }
    pack_grey_row(upper_row, dwpl, top);
    pack_grey_row(lower_row, dwpl, bottom);
  }
  return out;
}

namespace {

inline int mirror_index(int i, int n) { return i < 0 ? -1 - i : i >= n ? 2 * n - 1 - i : i; }

}  // namespace

PixPtr unsharp_mask_grey(Pix *grey, int half, float fract) {
  require_grey(grey);
  if (half < 1 || half > 2) throw Error("internal: the unsharp mask takes a half width of 1 or 2");
  PixPtr out = checked_pix(pixCopy(nullptr, grey), "sharpening the image");
  const int w = pixGetWidth(grey), h = pixGetHeight(grey), side = 2 * half + 1;
  if (w < side || h < side) return out;
  const l_uint32 *src = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  l_uint32 *dst = pixGetData(out.get());
  const size_t row_bytes = static_cast<size_t>(4) * static_cast<size_t>(wpl);
  std::vector<uint32_t> sums;  // of each column over the window's rows
  std::vector<uint8_t> entering, leaving, level, moved;
  try {
    sums.assign(static_cast<size_t>(w), 0);
    entering.resize(row_bytes);
    leaving.resize(row_bytes);
    level.resize(row_bytes);
    moved.resize(row_bytes);
  } catch (const std::bad_alloc &) {
    throw Error("out of memory sharpening the image");
  }
  const auto row = [&](int y) { return src + static_cast<size_t>(y) * wpl; };
  for (int y = 0; y < side - 1; ++y) {
    unpack_grey_row(row(y), wpl, entering.data());
    for (int x = 0; x < w; ++x) sums[static_cast<size_t>(x)] += entering[static_cast<size_t>(x)];
  }
  // The library's rounding: the mean as a float product, the new level
  // rounded half up before it is clipped.
  const float weight = 1.0f / static_cast<float>(side * side);
  for (int y = half; y < h - half; ++y) {
    unpack_grey_row(row(y + half), wpl, entering.data());
    if (y > half) {
      unpack_grey_row(row(y - half - 1), wpl, leaving.data());
      for (int x = 0; x < w; ++x)
        sums[static_cast<size_t>(x)] += static_cast<uint32_t>(entering[static_cast<size_t>(x)]) -
                                        leaving[static_cast<size_t>(x)];  // wraps back exactly
    } else {
      for (int x = 0; x < w; ++x) sums[static_cast<size_t>(x)] += entering[static_cast<size_t>(x)];
    }
    unpack_grey_row(row(y), wpl, level.data());
    moved = level;
    // Signed sums and levels: the conversions to float vectorize.
    const int32_t *column = reinterpret_cast<const int32_t *>(sums.data());
    for (int x = half; x < w - half; ++x) {
      int32_t s = column[x - 1] + column[x] + column[x + 1];
      if (half == 2) s += column[x - 2] + column[x + 2];
      const float v = static_cast<float>(static_cast<int32_t>(level[static_cast<size_t>(x)]));
      const float m = v + fract * (v - weight * static_cast<float>(s));
      moved[static_cast<size_t>(x)] =
          static_cast<uint8_t>(std::clamp(static_cast<int>(static_cast<double>(m) + 0.5), 0, 255));
    }
    pack_grey_row(moved.data(), wpl, dst + static_cast<size_t>(y) * wpl);
  }
  return out;
}

PixPtr sauvola_binarize(Pix *grey, int half, float k) {
  require_grey(grey);
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  if (half < 2 || std::min(w, h) < 2 * half + 3)
    throw Error("internal: the local threshold's window does not fit the image");
  PixPtr out = checked_pix(pixCreate(w, h, 1), "thresholding the image locally");
  const l_uint32 *src = pixGetData(grey);
  const int swpl = pixGetWpl(grey);
  l_uint32 *dst = pixGetData(out.get());
  const int dwpl = pixGetWpl(out.get());
  // Columns -half .. w - 1 + half of the mirrored image; each holds the sums
  // of the levels and of their squares over the window's rows, and sums of
  // those along a row give the windows'. A column's squares fit 32 bits, a
  // large window's do not.
  const int side = 2 * half + 1, padded = w + 2 * half;
  std::vector<uint32_t> sums, squares, window_sum;
  std::vector<int32_t> means;
  std::vector<uint64_t> window_square;
  std::vector<uint8_t> entering, leaving, levels;
  const size_t row_bytes = static_cast<size_t>(4) * static_cast<size_t>(swpl);
  try {
    sums.assign(static_cast<size_t>(padded), 0);
    squares.assign(static_cast<size_t>(padded), 0);
    window_sum.resize(static_cast<size_t>(w));
    window_square.resize(static_cast<size_t>(w));
    means.resize(static_cast<size_t>(w));
    entering.resize(std::max(static_cast<size_t>(padded), half + row_bytes));
    leaving.resize(entering.size());
    levels.resize(row_bytes);
  } catch (const std::bad_alloc &) {
    throw Error("out of memory thresholding the image locally");
  }
  const auto unpack = [&](int y, std::vector<uint8_t> &row) {
    const l_uint32 *line = src + static_cast<size_t>(mirror_index(y, h)) * swpl;
    uint8_t *p = row.data() + half;
    unpack_grey_row(line, swpl, p);
    for (int i = 1; i <= half; ++i) {
      p[-i] = p[i - 1];
      p[w - 1 + i] = p[w - i];
    }
  };
  for (int y = -half; y <= half; ++y) {
    unpack(y, entering);
    for (int i = 0; i < padded; ++i) {
      const uint32_t v = entering[static_cast<size_t>(i)];
      sums[static_cast<size_t>(i)] += v;
      squares[static_cast<size_t>(i)] += v * v;
    }
  }
  // The library's rounding: the mean truncated after a float product, the
  // mean square rounded, the threshold truncated in double. Every step is
  // monotonic, so the threshold of a window lies between that of no
  // deviation (`least`) and its mean (the deviation stays below 128): most
  // pixels are told by those bounds alone.
  const float norm = 1.0f / (static_cast<float>(side) * static_cast<float>(side));
  const auto threshold_of = [k](int mean, float deviation) {
    return static_cast<int>(mean * (1.0 - k * (1.0 - deviation / 128.)));
  };
  const auto threshold = [&](int mean, uint64_t square_sum) {
    const int mean_square = static_cast<int>(static_cast<uint32_t>(norm * static_cast<double>(square_sum) + 0.5));
    const int variance = std::max(0, mean_square - mean * mean);
    return threshold_of(mean, std::sqrt(static_cast<float>(variance)));
  };
  const bool signed_sums = static_cast<uint64_t>(side) * static_cast<uint64_t>(side) * 255 < (uint64_t{1} << 31);
  std::array<int, 256> least{};
  for (int m = 0; m < 256; ++m) least[static_cast<size_t>(m)] = threshold_of(m, 0.0f);
  for (int y = 0; y < h; ++y) {
    if (y > 0) {
      unpack(y + half, entering);
      unpack(y - half - 1, leaving);
      for (int i = 0; i < padded; ++i) {
        const uint32_t a = entering[static_cast<size_t>(i)], b = leaving[static_cast<size_t>(i)];
        sums[static_cast<size_t>(i)] += a - b;
        squares[static_cast<size_t>(i)] += a * a - b * b;
      }
    }
    uint32_t s = 0;
    uint64_t q = 0;
    for (int i = 0; i < side; ++i) {
      s += sums[static_cast<size_t>(i)];
      q += squares[static_cast<size_t>(i)];
    }
    window_sum[0] = s;
    window_square[0] = q;
    for (int x = 1; x < w; ++x) {
      s += sums[static_cast<size_t>(x + side - 1)] - sums[static_cast<size_t>(x - 1)];
      q += squares[static_cast<size_t>(x + side - 1)];
      q -= squares[static_cast<size_t>(x - 1)];
      window_sum[static_cast<size_t>(x)] = s;
      window_square[static_cast<size_t>(x)] = q;
    }
    // Signed where the sums stay below 2^31, so that the conversions
    // vectorize; the library's unsigned sums (wrapping as its do) for
    // windows of more than 2902 pixels a side.
    if (signed_sums)
      for (int x = 0; x < w; ++x)
        means[static_cast<size_t>(x)] = static_cast<int32_t>(
            norm * static_cast<float>(static_cast<int32_t>(window_sum[static_cast<size_t>(x)])));
    else
      for (int x = 0; x < w; ++x)
        means[static_cast<size_t>(x)] = static_cast<int32_t>(
            static_cast<uint32_t>(norm * static_cast<float>(window_sum[static_cast<size_t>(x)])));
    unpack_grey_row(src + static_cast<size_t>(y) * swpl, swpl, levels.data());
    l_uint32 *bits = dst + static_cast<size_t>(y) * dwpl;
    for (int x = 0; x < w; ++x) {
      const int level = levels[static_cast<size_t>(x)];
      const int mean = std::min(means[static_cast<size_t>(x)], 255);  // it is at most 255
      // The threshold lies between that of no deviation and the mean.
      if (level >= mean) continue;
      if (level < least[static_cast<size_t>(mean)] ||
          level < threshold(mean, window_square[static_cast<size_t>(x)]))
        SET_DATA_BIT(bits, x);
    }
  }
  return out;
}

namespace {

// The bits of a row's last word that are pixels of a row `width` wide (the
// rest is padding).
l_uint32 pixels_of_last_word(int width) {
  return width % 32 ? ~((l_uint32{1} << (32 - width % 32)) - 1) : ~l_uint32{0};
}

}  // namespace

// Runs of 32 or more are full words or cross a word boundary: each is the
// ones ending a word, any full words, and the ones starting the next.
bool has_row_run(Pix *pix, int length) {
  const int w = pixGetWidth(pix), h = pixGetHeight(pix), wpl = pixGetWpl(pix);
  const l_uint32 *data = pixGetData(pix);
  const int words = (w + 31) / 32;
  const l_uint32 last_mask = pixels_of_last_word(w);
  for (int y = 0; y < h; ++y) {
    const l_uint32 *row = data + static_cast<ptrdiff_t>(y) * wpl;
    int run = 0;
    for (int i = 0; i < words; ++i) {
      const l_uint32 word = i + 1 == words ? row[i] & last_mask : row[i];
      if (word == ~l_uint32{0}) {
        run += 32;
        if (run >= length) return true;
        continue;
      }
      // Leftmost pixel in the most significant bit.
      if (run + std::countl_one(word) >= length) return true;
      run = std::countr_one(word);
    }
  }
  return false;
}

// AND of the rows y .. y + span - 1, doubling span, until it is the largest
// power of two within `length`; a run of `length` from row y is then the AND
// of two such spans, from y and from y + length - span.
bool has_column_run(Pix *pix, int length) {
  const int w = pixGetWidth(pix), h = pixGetHeight(pix), wpl = pixGetWpl(pix);
  length = std::max(1, length);
  if (length > h) return false;
  const int words = (w + 31) / 32;
  const l_uint32 last_mask = pixels_of_last_word(w);
  std::vector<l_uint32> rows(static_cast<size_t>(h) * static_cast<size_t>(words));
  const l_uint32 *data = pixGetData(pix);
  for (int y = 0; y < h; ++y) {
    std::copy_n(data + static_cast<ptrdiff_t>(y) * wpl, words, rows.begin() + ptrdiff_t{y} * words);
    rows[static_cast<size_t>(y) * words + static_cast<size_t>(words) - 1] &= last_mask;
  }
  const auto row = [&](int y) { return rows.data() + static_cast<ptrdiff_t>(y) * words; };
  int span = 1;
  for (; span * 2 <= length; span *= 2)
    for (int y = 0; y + 2 * span <= h; ++y) {
      l_uint32 *a = row(y);
      const l_uint32 *b = row(y + span);
      for (int i = 0; i < words; ++i) a[i] &= b[i];
    }
  for (int y = 0; y + length <= h; ++y) {
    const l_uint32 *a = row(y), *b = row(y + length - span);
    for (int i = 0; i < words; ++i)
      if (a[i] & b[i]) return true;
  }
  return false;
}

}  // namespace reading
