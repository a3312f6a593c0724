// The padded pixel grid (padding, placement, which bitmap bytes are read,
// refusals) and the quad counter (hand-drawn windows, ranges, wrapping).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "feat/quad_grid.h"
#include "feat/quad_mesh.h"

namespace {

using Grid = std::vector<uint8_t>;

Grid fresh_grid() { return Grid(ofeat_grid_side * ofeat_grid_side, 0xAA); }

// A bitmap whose allocation ends exactly at the last byte that holds a pixel
// of the rectangle (x, 0, w, h), so that any read past it is caught by ASan.
struct TightBitmap {
  int x, w, h, bpr;
  std::vector<uint8_t> bytes;
  TightBitmap(int x_, int w_, int h_, int bpr_)
      : x(x_), w(w_), h(h_), bpr(bpr_),
        bytes(static_cast<size_t>(h_ - 1) * bpr_ + (x_ + w_ - 1) / 8 + 1, 0) {}
  void set(int px, int y, bool ink) {
    uint8_t &b = bytes[static_cast<size_t>(y) * bpr + px / 8];
    const auto m = static_cast<uint8_t>(0x80 >> (px % 8));
    b = ink ? static_cast<uint8_t>(b | m) : static_cast<uint8_t>(b & ~m);
  }
};

TEST(PixelGrid, PaddingAndPlacement) {
  struct Case {
    int w, h, wp, hp;
  };
  const Case cases[] = {
      {100, 30, 100, 40},  // ratio 30: g = 5
      {100, 39, 100, 39},  // ratio 39: g = 0
      {100, 40, 100, 40},  // ratio 40: not padded
      {10, 30, 12, 30},    // ratio 300: f = 1
      {10, 25, 10, 25},    // ratio 250: not padded
      {10, 26, 10, 26},    // ratio 260 but f = 0
      {1, 1, 1, 1},
      {266, 1, 266, 105},  // g = 52
      {1, 266, 105, 266},  // f = 52
      {266, 266, 266, 266},
      {3, 20, 7, 20},  // f = 2
  };
  std::mt19937 rng(7);
  for (const Case &c : cases) {
    for (int x : {0, 3, 8, 13}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at x " << x);
      TightBitmap bm(x, c.w, c.h, (x + c.w + 7) / 8 + 1);
      // Random ink inside the rectangle, ink everywhere outside it: bits
      // beside the rectangle in its own bytes must not leak into the grid.
      std::vector<uint8_t> ink(static_cast<size_t>(c.w) * c.h);
      for (int y = 0; y < c.h; ++y)
        for (int px = 0; px < (y + 1 < c.h ? bm.bpr * 8 : (x + c.w + 7) / 8 * 8); ++px) {
          const bool inside = px >= x && px < x + c.w;
          const bool v = inside ? (rng() % 3 == 0) : true;
          if (inside) ink[static_cast<size_t>(y) * c.w + (px - x)] = v;
          bm.set(px, y, v);
        }
      Grid grid = fresh_grid();
      int w = c.w, h = c.h;
      ASSERT_EQ(ofeat_unpack_grid(grid.data(), bm.bytes.data() + x / 8, bm.bpr, &h, x % 8, &w), 0);
      ASSERT_EQ(w, c.wp);
      ASSERT_EQ(h, c.hp);
      const int f = (c.wp - c.w) / 2, g = (c.hp - c.h) / 2, gw = c.wp + 2;
      for (int r = 0; r < c.hp + 2; ++r)
        for (int col = 0; col < gw; ++col) {
          const int i = col - 1 - f, j = r - 1 - g;
          const bool black = i >= 0 && i < c.w && j >= 0 && j < c.h &&
                             ink[static_cast<size_t>(j) * c.w + i];
          ASSERT_EQ(grid[static_cast<size_t>(r) * gw + col], black ? 8 : 0)
              << "grid row " << r << " column " << col;
        }
    }
  }
}

TEST(PixelGrid, RectangleInsideOneByteReadsOnlyItsBits) {
  // Two pixels at bits 5 and 6 of the only byte of each row; every other bit
  // is ink. Rows: black/white, white/black, black/black, white/white.
  const uint8_t rows[] = {0xF9 | 0x04, 0xF9 | 0x02, 0xFF, 0xF9};
  std::vector<uint8_t> bitmap(std::begin(rows), std::end(rows));
  Grid grid = fresh_grid();
  int w = 2, h = 4;  // ratio 200: not padded, grid 4 x 6
  ASSERT_EQ(ofeat_unpack_grid(grid.data(), bitmap.data(), 1, &h, 5, &w), 0);
  ASSERT_EQ(w, 2);
  ASSERT_EQ(h, 4);
  const std::string expected =
      "...."
      ".#.."
      "..#."
      ".##."
      "...."
      "....";
  for (size_t k = 0; k < expected.size(); ++k)
    EXPECT_EQ(grid[k], expected[k] == '#' ? 8 : 0) << "byte " << k;
}

TEST(PixelGrid, Refusals) {
  struct Case {
    int w, h, bit_offset;
  };
  // Width 0 or less; beyond that, sizes and offsets the grid cannot take.
  const Case cases[] = {{0, 10, 0}, {-3, 10, 0}, {267, 10, 0}, {10, 267, 0},
                        {10, 0, 0}, {10, -1, 0}, {10, 10, 8},  {10, 10, -1}};
  const std::vector<uint8_t> bitmap(64 * 300, 0xFF);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bit " << c.bit_offset);
    Grid grid = fresh_grid();
    int w = c.w, h = c.h;
    EXPECT_EQ(ofeat_unpack_grid(grid.data(), bitmap.data(), 64, &h, c.bit_offset, &w), -1);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(grid, fresh_grid());
  }
  Grid grid = fresh_grid();
  int w = 4, h = 4;
  EXPECT_EQ(ofeat_unpack_rect(grid.data(), bitmap.data() + 8, 64, &h, -1, &w), -1);
}

// A grid from a picture drawn with '#' for black, one string per row.
struct DrawnGrid {
  int w = 0, h = 0;
  Grid bytes;
  explicit DrawnGrid(const std::vector<std::string> &rows)
      : w(static_cast<int>(rows[0].size())), h(static_cast<int>(rows.size())) {
    for (const std::string &r : rows)
      for (char ch : r) bytes.push_back(ch == '#' ? 8 : 0);
  }
};

TEST(QuadCounter, HandDrawnWindows) {
  struct Case {
    const char *what;
    std::vector<std::string> rows;
    std::vector<int16_t> expected;
  };
  const std::vector<Case> cases = {
      {"all white", {"....", "....", "....", "...."}, {0, 0, 0, 0}},
      {"all black", {"####", "####", "####", "####"}, {0, 0, 0, 0}},
      {"isolated pixel (codes 1, 2, 4, 8)", {"....", ".#..", "....", "...."}, {0, 0, 0, 0}},
      {"2 x 2 block", {"....", ".##.", ".##.", "...."}, {2, 0, 2, 0}},
      {"3 x 3 block: outline only", {".....", ".###.", ".###.", ".###.", "....."}, {4, 0, 4, 0}},
      {"falling diagonal (code 9)", {"....", ".#..", "..#.", "...."}, {0, 0, 0, 1}},
      {"rising diagonal (code 6)", {"....", "..#.", ".#..", "...."}, {0, 1, 0, 0}},
      {"L shape (code 11)", {"....", ".#..", ".##.", "...."}, {1, 0, 1, 1}},
      {"mirrored L (code 7)", {"....", ".##.", ".#..", "...."}, {1, 1, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DrawnGrid g(c.rows);
    int16_t counts[4] = {-1, -1, -1, -1};
    ofeat_count_quads(g.bytes.data(), g.w, 0, g.w - 2, 0, g.h - 2, counts);
    EXPECT_EQ(std::vector<int16_t>(counts, counts + 4), c.expected);
  }
}

TEST(QuadCounter, EmptyRangeGivesZeros) {
  DrawnGrid g({"....", ".#..", "..#.", "...."});
  const int ranges[][4] = {{2, 1, 0, 2}, {0, 2, 2, 1}, {3, 0, 3, 0}};
  for (const auto &r : ranges) {
    int16_t counts[4] = {77, 77, 77, 77};
    ofeat_count_quads(g.bytes.data(), g.w, r[0], r[1], r[2], r[3], counts);
    EXPECT_EQ(std::vector<int16_t>(counts, counts + 4), std::vector<int16_t>(4, 0));
  }
}

// Direction of the window at (c, r), formed pixel by pixel.
int window_direction(const Grid &g, int gw, int c, int r) {
  auto px = [&](int cc, int rr) { return g[static_cast<size_t>(rr) * gw + cc] ? 1 : 0; };
  const int code = px(c, r) | px(c, r + 1) << 1 | px(c + 1, r) << 2 | px(c + 1, r + 1) << 3;
  return ofeat_quad_direction[code];
}

TEST(QuadCounter, SubRangesMatchWindowByWindow) {
  std::mt19937 rng(11);
  for (int iter = 0; iter < 300; ++iter) {
    const int gw = 2 + static_cast<int>(rng() % 40), gh = 2 + static_cast<int>(rng() % 40);
    Grid g(static_cast<size_t>(gw) * gh);
    const unsigned density = 1 + rng() % 4;
    for (auto &b : g) b = rng() % 5 < density ? 8 : 0;
    const int x0 = static_cast<int>(rng() % (gw - 1)), y0 = static_cast<int>(rng() % (gh - 1));
    const int x1 = x0 + static_cast<int>(rng() % (gw - 1 - x0));
    const int y1 = y0 + static_cast<int>(rng() % (gh - 1 - y0));
    int expected[5] = {};
    for (int r = y0; r <= y1; ++r)
      for (int c = x0; c <= x1; ++c) ++expected[window_direction(g, gw, c, r)];
    int16_t counts[4];
    ofeat_count_quads(g.data(), gw, x0, x1, y0, y1, counts);
    for (int d = 0; d < 4; ++d)
      ASSERT_EQ(counts[d], expected[d]) << "iteration " << iter << " direction " << d;
  }
}

TEST(QuadCounter, CountersWrapAtSixteenBits) {
  // A full-size checkerboard: every one of the 267 x 267 windows is a
  // diagonal, 35645 falling and 35644 rising, beyond the int16_t range.
  const int gw = ofeat_grid_side;
  Grid g(static_cast<size_t>(gw) * gw);
  for (int r = 0; r < gw; ++r)
    for (int c = 0; c < gw; ++c) g[static_cast<size_t>(r) * gw + c] = (r + c) % 2 == 0 ? 8 : 0;
  int16_t counts[4];
  ofeat_count_quads(g.data(), gw, 0, gw - 2, 0, gw - 2, counts);
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1], static_cast<int16_t>(35644 - 65536));
  EXPECT_EQ(counts[2], 0);
  EXPECT_EQ(counts[3], static_cast<int16_t>(35645 - 65536));
}

// ---- Bit rows against the byte grid ---------------------------------------------

bool bit_at(const ofeat_bit_row &row, int c) { return (row[c / 64] >> (63 - c % 64)) & 1u; }

// Unpacks the same rectangle both ways and requires the same grid, then the
// same band cells for every mesh size from every copy of the bit counter.
void expect_bits_match_bytes(const TightBitmap &bm) {
  Grid grid = fresh_grid();
  std::vector<ofeat_bit_row> rows(ofeat_grid_side);
  for (auto &r : rows)
    for (uint64_t &word : r) word = 0x5555555555555555u;  // stale content
  int w = bm.w, h = bm.h, wb = bm.w, hb = bm.h;
  ASSERT_EQ(ofeat_unpack_grid(grid.data(), bm.bytes.data() + bm.x / 8, bm.bpr, &h, bm.x % 8, &w), 0);
  ASSERT_EQ(ofeat_unpack_bits_rect(rows.data(), bm.bytes.data(), bm.bpr, &hb, bm.x, &wb), 0);
  ASSERT_EQ(wb, w);
  ASSERT_EQ(hb, h);
  const int gw = w + 2;
  for (int r = 0; r < h + 2; ++r)
    for (int c = 0; c < gw; ++c)
      ASSERT_EQ(bit_at(rows[static_cast<size_t>(r)], c), grid[static_cast<size_t>(r) * gw + c] != 0)
          << "row " << r << " column " << c;
  for (int n = 4; n <= 7; ++n) {
    const int bands = 2 * n - 1;
    int cs[ofeat_max_bands], ce[ofeat_max_bands], rs[ofeat_max_bands], re[ofeat_max_bands];
    ofeat_split_bands(w + 1, n, cs, ce);
    ofeat_split_bands(h + 1, n, rs, re);
    int16_t bytes_cells[ofeat_max_bands * ofeat_max_bands][4], bits_cells[ofeat_max_bands * ofeat_max_bands][4];
    ofeat_count_bands(grid.data(), gw, bands, cs, ce, rs, re, bytes_cells);
    // The copy in use, then every copy this processor runs.
    for (int copy = -1; copy < ofeat_count_bands_copies; ++copy) {
      for (auto &cell : bits_cells)
        for (int16_t &v : cell) v = 0x5A5A;
      if (copy < 0)
        ofeat_count_bands_bits(rows.data(), bands, cs, ce, rs, re, bits_cells);
      else if (!ofeat_count_bands_copy(copy, rows.data(), bands, cs, ce, rs, re, bits_cells))
        continue;
      for (int k = 0; k < bands * bands; ++k)
        for (int d = 0; d < 4; ++d)
          ASSERT_EQ(bits_cells[k][d], bytes_cells[k][d])
              << "copy " << copy << " n " << n << " cell " << k << " direction " << d;
    }
  }
}

TEST(BitGrid, MatchesTheByteGridAndItsBandCounts) {
  std::mt19937 rng(23);
  // Fixed sizes at the word and padding edges, then random ones.
  std::vector<std::pair<int, int>> sizes = {{1, 1},   {5, 5},   {62, 40},  {63, 40},  {64, 64},
                                            {65, 30}, {126, 60}, {127, 90}, {190, 70}, {266, 266},
                                            {266, 1}, {1, 266}, {3, 20},  {100, 30}};
  for (int k = 0; k < 120; ++k)
    sizes.emplace_back(1 + static_cast<int>(rng() % 266), 1 + static_cast<int>(rng() % 266));
  for (const auto &[w, h] : sizes) {
    const int x = static_cast<int>(rng() % 20);
    SCOPED_TRACE(testing::Message() << w << "x" << h << " at x " << x);
    TightBitmap bm(x, w, h, (x + w + 7) / 8 + static_cast<int>(rng() % 3));
    const unsigned density = 1 + rng() % 5;
    for (int y = 0; y < h; ++y)
      for (int px = 0; px < (y + 1 < h ? bm.bpr * 8 : (x + w + 7) / 8 * 8); ++px) {
        const bool inside = px >= x && px < x + w;
        bm.set(px, y, inside ? rng() % 6 < density : true);  // ink around must not leak in
      }
    expect_bits_match_bytes(bm);
  }
  // A checkerboard of the largest size: counters wrap the same way.
  TightBitmap board(0, 266, 266, 34);
  for (int y = 0; y < 266; ++y)
    for (int px = 0; px < 266; ++px) board.set(px, y, (px + y) % 2 == 0);
  expect_bits_match_bytes(board);
}

TEST(BitGrid, RefusesWhatTheByteGridRefuses) {
  const int cases[][3] = {{0, 10, 0}, {-3, 10, 0}, {267, 10, 0}, {10, 267, 0},
                          {10, 0, 0}, {10, -1, 0}, {10, 10, 8},  {10, 10, -1}};
  const std::vector<uint8_t> bitmap(64 * 300, 0xFF);
  std::vector<ofeat_bit_row> rows(ofeat_grid_side);
  for (const auto &c : cases) {
    int w = c[0], h = c[1];
    EXPECT_EQ(ofeat_unpack_bits(rows.data(), bitmap.data(), 64, &h, c[2], &w), -1);
    EXPECT_EQ(w, c[0]);
    EXPECT_EQ(h, c[1]);
  }
  int w = 4, h = 4;
  EXPECT_EQ(ofeat_unpack_bits_rect(rows.data(), bitmap.data() + 8, 64, &h, -1, &w), -1);
}

}  // namespace
