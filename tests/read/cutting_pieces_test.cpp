// The pieces and stroke of a line against a plain pixel-by-pixel flood fill
// and run count, on random bitmaps whose widths end inside a byte and whose
// ink touches every edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "read/cutting.h"

namespace {

using reading::Bitmap;
using reading::InkPiece;

// Pieces by flooding from each unvisited ink pixel in raster order.
std::vector<InkPiece> plain_pieces(const Bitmap &b) {
  std::vector<InkPiece> out;
  std::vector<char> seen(static_cast<size_t>(b.width * b.height), 0);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      if (seen[static_cast<size_t>(y * b.width + x)] || !b.get(x, y)) continue;
      InkPiece p{x, y, x, y, {}};
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[static_cast<size_t>(y * b.width + x)] = 1;
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        p.pixels.push_back({cx, cy});
        p.x0 = std::min(p.x0, cx), p.x1 = std::max(p.x1, cx), p.y0 = std::min(p.y0, cy), p.y1 = std::max(p.y1, cy);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = cx + dx, ny = cy + dy;
            if (!b.get(nx, ny) || seen[static_cast<size_t>(ny * b.width + nx)]) continue;
            seen[static_cast<size_t>(ny * b.width + nx)] = 1;
            stack.push_back({nx, ny});
          }
      }
      out.push_back(std::move(p));
    }
  std::stable_sort(out.begin(), out.end(), [](const InkPiece &a, const InkPiece &b) { return a.x0 < b.x0; });
  return out;
}

TEST(CuttingPieces, MatchPlainFloodFillAndRunsOnRandomBitmaps) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 30);
    const unsigned density = 1 + rng() % 6;  // sixths of the pixels inked
    Bitmap b = Bitmap::blank(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (rng() % 6 < density) b.set(x, y);
    // Bits past the width in the last byte of a row are no ink.
    if (w % 8 != 0)
      for (int y = 0; y < h; ++y) b.bits[static_cast<size_t>(y * b.bytes_per_row + w / 8)] |= 0xFFu >> (w % 8);
    const std::vector<InkPiece> want = plain_pieces(b), got = reading::ink_pieces(b);
    ASSERT_EQ(got.size(), want.size()) << w << "x" << h;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(std::tie(got[i].x0, got[i].y0, got[i].x1, got[i].y1),
                std::tie(want[i].x0, want[i].y0, want[i].x1, want[i].y1));
      auto a = got[i].pixels, c = want[i].pixels;
      std::sort(a.begin(), a.end()), std::sort(c.begin(), c.end());
      EXPECT_EQ(a, c);
    }
    if (want.empty()) continue;
    // The stroke is the median run of ink along the rows of the pieces.
    const reading::LineMetrics m = reading::measure_line(b, got);
    std::vector<int> runs;
    for (int y = m.top; y <= m.bottom; ++y)
      for (int x = 0, run = 0; x <= w; ++x) {
        if (x < w && b.get(x, y)) {
          ++run;
        } else if (run > 0) {
          runs.push_back(run), run = 0;
        }
      }
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(m.stroke, std::max(1, runs[runs.size() / 2])) << w << "x" << h;
  }
}

TEST(CuttingPieces, ColumnSlicesHoldThePixelsOfTheirColumns) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 20);
    Bitmap b = Bitmap::blank(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (rng() % 3 != 0) b.set(x, y);
    for (const InkPiece &piece : reading::ink_pieces(b)) {
      const reading::PieceColumns columns(piece);
      // Slices inside, across and beyond either edge of the piece, and empty.
      for (int trial = 0; trial < 8; ++trial) {
        const int from = piece.x0 - 3 + static_cast<int>(rng() % static_cast<unsigned>(piece.width() + 6));
        const int to = from - 1 + static_cast<int>(rng() % static_cast<unsigned>(piece.width() + 4));
        std::vector<std::pair<int, int>> want;
        for (auto p : piece.pixels)
          if (p.first >= from && p.first <= to) want.push_back(p);
        std::stable_sort(want.begin(), want.end(), [](auto a, auto c) { return a.first < c.first; });
        const auto got = columns.slice(from, to);
        EXPECT_EQ(std::vector(got.begin(), got.end()), want) << from << ".." << to << " of " << piece.x0 << ".."
                                                             << piece.x1;
      }
    }
  }
}

}  // namespace
