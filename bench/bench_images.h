// Glyph-like test images for the benchmarks, drawn procedurally, and the
// timing loops shared by the extractor and numeral recognition benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "feat/extractor.h"
#include "tarnwick.h"

namespace bench_images {

// data/NAME in the working folder or up to three folders above it; empty
// when there is none.
inline std::string find_data(const std::string &name) {
  std::filesystem::path dir = std::filesystem::current_path();
  for (int up = 0; up < 4; ++up, dir = dir.parent_path())
    if (std::filesystem::exists(dir / "data" / name)) return (dir / "data" / name).string();
  return {};
}

// A 1-bit square image, most significant bit leftmost, set bit = ink.
struct Glyph {
  int side, bytes_per_row;
  std::vector<uint8_t> bits;

  explicit Glyph(int s)
      : side(s), bytes_per_row((s + 7) / 8), bits(static_cast<size_t>(bytes_per_row) * s, 0) {}
  void set(int x, int y) {
    bits[static_cast<size_t>(y) * bytes_per_row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
};

// A ring of stroke about side / 8 and a diagonal bar from corner to corner,
// so the image has boundaries in all four directions. A pixel belongs to the
// bar when (x - y)^2 <= bar_limit.
inline Glyph ring_with_bar(int side, double bar_limit) {
  Glyph g(side);
  const double c = (side - 1) / 2.0, outer = side * 0.45, inner = side * 0.45 - side / 8.0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double dx = x - c, dy = y - c, r2 = dx * dx + dy * dy;
      const bool ring = r2 <= outer * outer && r2 >= inner * inner;
      const bool bar = (x - y) * (x - y) <= bar_limit && r2 <= outer * outer;
      if (ring || bar) g.set(x, y);
    }
  return g;
}

// The ring with a bar about side / 8 wide.
inline Glyph ring_bar_glyph(int side) {
  const double half_bar = side / 16.0 + 0.5;
  return ring_with_bar(side, 2 * half_bar * half_bar);
}

// An "A"-like shape: two slanted legs and a cross bar, strokes about
// side / 8 wide, so every direction has boundaries.
inline Glyph a_glyph(int side) {
  Glyph g(side);
  const double stroke = side / 8.0 + 1.0, top = side * 0.05, bottom = side * 0.95;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      if (y < top || y > bottom) continue;
      const double t = (y - top) / (bottom - top);  // 0 at the apex, 1 at the feet
      const double left = side / 2.0 - t * side * 0.42, right = side / 2.0 + t * side * 0.42;
      const bool leg = (x >= left - stroke / 2 && x <= left + stroke / 2) ||
                       (x >= right - stroke / 2 && x <= right + stroke / 2);
      const bool bar = t > 0.55 && t < 0.55 + stroke / side && x >= left && x <= right;
      if (leg || bar) g.set(x, y);
    }
  return g;
}

// A letter-like shape: two slanted strokes meeting at the top, a crossbar
// and a bowl on the right, strokes about side / 10 thick.
inline Glyph letter_glyph(int side) {
  Glyph g(side);
  const double s = side, half = s / 20.0 + 0.5;
  auto near_segment = [&](double x, double y, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    double t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
    return ex * ex + ey * ey <= half * half;
  };
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double px = x, py = y;
      const double bx = px - 0.7 * s, by = py - 0.65 * s, r2 = bx * bx + by * by;
      const bool on = near_segment(px, py, 0.1 * s, 0.95 * s, 0.4 * s, 0.05 * s) ||
                      near_segment(px, py, 0.4 * s, 0.05 * s, 0.6 * s, 0.6 * s) ||
                      near_segment(px, py, 0.2 * s, 0.6 * s, 0.55 * s, 0.6 * s) ||
                      (r2 <= 0.25 * 0.25 * s * s && r2 >= (0.25 * s - 2 * half) * (0.25 * s - 2 * half));
      if (on) g.set(x, y);
    }
  return g;
}

// Times an N x N mesh extractor that needs no work area on the whole of g.
inline void run_mesh_extractor(benchmark::State &state, ofeat_extractor_fn fn, int n, const Glyph &g) {
  std::vector<int16_t> out(static_cast<size_t>(4 * n * n));
  for (auto _ : state) {
    int rc = fn(g.bits.data(), g.bytes_per_row, g.side, 0, g.side, out.data(), nullptr);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// A 40 x 48 glyph like an 8: two rings, one above the other.
struct EightGlyph {
  static constexpr int width = 40, height = 48, bytes_per_row = 5;
  std::vector<uint8_t> bits = std::vector<uint8_t>(bytes_per_row * height, 0);
  EightGlyph() {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int cy = y < 24 ? 12 : 36;
        const int dx = x - 20, dy = y - cy, r2 = dx * dx + dy * dy;
        if (r2 >= 8 * 8 && r2 <= 12 * 12) bits[y * bytes_per_row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
  }
  orec_image_t image() const { return {bits.data(), bytes_per_row, width, height}; }
};

// Times whole recognitions of the eight, ten candidates, over the dictionary
// memory image `dictionary`; `load_error` is reported when it does not load.
inline void run_eight_recognition(benchmark::State &state, const uint8_t *dictionary,
                                  const char *load_error) {
  odic_base_t *base = odic_base_mem_new(dictionary);
  orec_t *rec = base != nullptr ? orec_new(base, nullptr) : nullptr;
  if (rec == nullptr) {
    state.SkipWithError(load_error);
    if (base != nullptr) odic_base_delete(base);
    return;
  }
  const EightGlyph glyph;
  const orec_image_t image = glyph.image();
  const orec_rect_t rect = {0, 0, EightGlyph::width, EightGlyph::height};
  uint16_t codes[10], scores[10];
  for (auto _ : state) {
    const int32_t status = orec_recognition(rec, &image, &rect, codes, scores, 10);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(codes);
  }
  orec_delete(rec);
  odic_base_delete(base);
}

}  // namespace bench_images
