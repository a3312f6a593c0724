// Image normalization: the sample positions of short and long sides, the
// 62 x 62 copy, the rotations against a plain per-sample form on random
// rectangles that end exactly at the bitmap's last byte, the refused
// rotations with their message, and the frame left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "grad/normalize.h"
#include "common/bitmaps.h"

namespace {

constexpr int kSide = 64;
constexpr uint8_t kDirty = 0xEE;

using testutil::Picture;

using Image = std::vector<uint8_t>;  // 64 x 64

int normalize(const Picture &p, Image &out, int rotation) {
  out.assign(kSide * kSide, kDirty);
  return ograd_normalize(p.bytes.data(), p.bpr, p.h, p.x, p.w, out.data(), rotation);
}

uint8_t at(const Image &img, int r, int c) { return img[static_cast<size_t>(r) * kSide + c]; }

// Positions along a side of n pixels, read back through the output: bit b
// of the sampled position is the sample of a picture whose pixel p is ink
// exactly when bit b of p is set. Columns use an n x 1 picture, rows a
// 1 x n one.
std::vector<int> sampled(int n, bool columns) {
  std::vector<int> pos(62, 0);
  for (int bit = 0; bit < 9; ++bit) {
    Picture p(3, columns ? n : 1, columns ? 1 : n);
    for (int k = 0; k < n; ++k)
      if (k >> bit & 1) columns ? p.set(k, 0) : p.set(0, k);
    Image out;
    EXPECT_EQ(normalize(p, out, 0), 0);
    for (int k = 0; k < 62; ++k)
      if (columns ? at(out, 1, 1 + k) : at(out, 1 + k, 1)) pos[k] |= 1 << bit;
  }
  return pos;
}

std::vector<int> range(int first, int count) {
  std::vector<int> v(count);
  for (int k = 0; k < count; ++k) v[k] = first + k;
  return v;
}

TEST(Normalize, SamplePositions) {
  for (bool columns : {true, false}) {
    SCOPED_TRACE(columns ? "columns" : "rows");
    EXPECT_EQ(sampled(62, columns), range(0, 62));  // one to one
    EXPECT_EQ(sampled(63, columns), range(1, 62));  // the first pixel skipped
    EXPECT_EQ(sampled(1, columns), std::vector<int>(62, 0));

    const std::vector<int> long_side = sampled(266, columns);
    EXPECT_EQ(std::vector<int>(long_side.begin(), long_side.begin() + 5),
              (std::vector<int>{4, 8, 12, 17, 21}));
    EXPECT_EQ(long_side[60], 261);
    EXPECT_EQ(long_side[61], 265);

    // A side of 5 pixels: runs of 12, 12, 13, 12 and 13 samples.
    const std::vector<int> five = sampled(5, columns);
    std::vector<int> runs(5, 0);
    for (int k = 0; k < 62; ++k) {
      ASSERT_TRUE(five[k] >= 0 && five[k] < 5);
      if (k > 0) ASSERT_GE(five[k], five[k - 1]);
      ++runs[five[k]];
    }
    EXPECT_EQ(runs, (std::vector<int>{12, 12, 13, 12, 13}));
  }
}

// Every side from 1 to 266 ends on its last pixel and never leaves the side.
TEST(Normalize, LastSampleIsTheLastPixel) {
  for (int n = 1; n <= 266; ++n) {
    Picture p(5, n, n);
    p.set(n - 1, n - 1);
    Image out;
    ASSERT_EQ(normalize(p, out, 0), 0);
    EXPECT_EQ(at(out, 62, 62), 1) << n;
  }
}

Picture random_picture(std::mt19937 &rng, int x, int w, int h, int slack = 0) {
  Picture p(x, w, h, slack);
  std::bernoulli_distribution ink(0.5);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (ink(rng)) p.set(i, j);
  // Ink outside the rectangle must never show: fill the bits before x and
  // after the last column of each row.
  for (int j = 0; j < h; ++j)
    for (int px = 0; px < 8 * p.bpr; ++px) {
      const size_t byte = static_cast<size_t>(j) * p.bpr + px / 8;
      if ((px < x || px >= x + w) && byte < p.bytes.size())
        p.bytes[byte] |= static_cast<uint8_t>(0x80 >> (px % 8));
    }
  return p;
}

TEST(Normalize, SixtyTwoSquareIsCopied) {
  std::mt19937 rng(62);
  const Picture p = random_picture(rng, 3, 62, 62);
  Image out;
  ASSERT_EQ(normalize(p, out, 0), 0);
  for (int i = 0; i < 62; ++i)
    for (int j = 0; j < 62; ++j) ASSERT_EQ(at(out, 1 + i, 1 + j), p.get(j, i) ? 1 : 0);
}

// Rotation 90: output row 1 holds source column 0 from the bottom row up.
TEST(Normalize, QuarterTurnFirstRow) {
  std::mt19937 rng(90);
  const Picture p = random_picture(rng, 6, 62, 62);
  Image out;
  ASSERT_EQ(normalize(p, out, 90), 0);
  for (int j = 0; j < 62; ++j) EXPECT_EQ(at(out, 1, 1 + j), p.get(0, 61 - j) ? 1 : 0) << j;
}

// The rotations against the sampling written out per sample, on random
// rectangles at every bit offset, with the frame left as it was.
TEST(Normalize, RotationsMatchPlainForm) {
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> side(1, 266), offset(0, 23), slack(0, 2);
  for (int round = 0; round < 60; ++round) {
    const int w = round == 0 ? 266 : side(rng), h = round == 0 ? 266 : side(rng);
    const Picture p = random_picture(rng, offset(rng), w, h, slack(rng));
    auto pos = [](int k, int n) { return static_cast<int>((int64_t{k + 1} * n * 1057) >> 16); };
    for (int rotation : {0, 90, 180, 270}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << p.x << " rotation "
                                      << rotation);
      Image out;
      ASSERT_EQ(normalize(p, out, rotation), 0);
      for (int i = 0; i < 62; ++i)
        for (int j = 0; j < 62; ++j) {
          int row = 0, col = 0;
          switch (rotation) {
            case 0: row = pos(i, h), col = pos(j, w); break;
            case 90: row = pos(61 - j, h), col = pos(i, w); break;
            case 180: row = pos(61 - i, h), col = pos(61 - j, w); break;
            case 270: row = pos(j, h), col = pos(61 - i, w); break;
          }
          ASSERT_EQ(at(out, 1 + i, 1 + j), p.get(col, row) ? 1 : 0) << i << " " << j;
        }
      for (int k = 0; k < kSide; ++k) {
        ASSERT_EQ(at(out, 0, k), kDirty);
        ASSERT_EQ(at(out, 63, k), kDirty);
        ASSERT_EQ(at(out, k, 0), kDirty);
        ASSERT_EQ(at(out, k, 63), kDirty);
      }
    }
  }
}

TEST(Normalize, UnsupportedRotationReportsAndLeavesOutput) {
  Picture p(0, 20, 20);
  for (int rotation : {45, -90, 360, 1, 91}) {
    Image out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(normalize(p, out, rotation), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "normalize: rotation error.\n");
    EXPECT_EQ(out, Image(kSide * kSide, kDirty)) << rotation;
  }
}

// Nothing to sample: refused silently, the output untouched.
TEST(Normalize, EmptyRectangleRefused) {
  const std::vector<uint8_t> bits(64, 0xFF);
  struct Case {
    const uint8_t *row;
    int height, x, width;
  } cases[] = {{bits.data(), 10, 0, 0},  {bits.data(), 0, 0, 10}, {bits.data(), 10, -1, 10},
               {bits.data(), -3, 0, 10}, {nullptr, 10, 0, 10}};
  for (const Case &c : cases) {
    Image out(kSide * kSide, kDirty);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ograd_normalize(c.row, 4, c.height, c.x, c.width, out.data(), 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out, Image(kSide * kSide, kDirty));
  }
}

}  // namespace
