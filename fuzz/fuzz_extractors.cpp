// The mesh extractors and the gradient extractor on arbitrary rectangles. The input gives
// width and height (1..266), the left edge, extra bytes per row with the
// extractor to run (one per input: running all twelve made an input cost
// milliseconds under coverage instrumentation) and then the bitmap; the bitmap is copied into a block that ends exactly at the
// rectangle's last byte, so any read past the rectangle is caught. Every
// extractor must succeed, and the same picture placed at another bit offset
// and row stride must give the same vector.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dicwriter.h"
#include "feat/extractor.h"
#include "feat/grad16.h"
#include "feat/norm_quad.h"
#include "feat/quad_mesh.h"
#include "feat/quad_wide.h"

namespace {

constexpr size_t kHeader = 6;

// Work area of the normalized extractor, made once.
std::vector<uint8_t> norm_work;

// Work area of the gradient extractor, exactly the reported size, made once.
std::vector<uint8_t> grad_work;

struct Rect {
  int width, height, x, bytes_per_row;
  size_t bitmap_size;  // up to and including the rectangle's last byte
};

Rect parse(const uint8_t *data) {
  Rect r;
  r.width = 1 + (data[0] | data[1] << 8) % 266;
  r.height = 1 + (data[2] | data[3] << 8) % 266;
  r.x = data[4] % 64;
  r.bytes_per_row = (r.x + r.width + 7) / 8 + data[5] % 4;
  r.bitmap_size = static_cast<size_t>(r.height - 1) * static_cast<size_t>(r.bytes_per_row) +
                  static_cast<size_t>((r.x + r.width - 1) / 8 + 1);
  return r;
}

void check(bool ok) {
  if (!ok) std::abort();
}

dicwriter::Bytes seed(uint16_t w, uint16_t h, uint8_t x, uint8_t slack, uint8_t fill,
                      size_t bitmap_bytes) {
  dicwriter::Bytes b;
  dicwriter::put_u16(b, static_cast<uint16_t>(w - 1));
  dicwriter::put_u16(b, static_cast<uint16_t>(h - 1));
  dicwriter::put_u8(b, x);
  dicwriter::put_u8(b, slack);
  for (size_t i = 0; i < bitmap_bytes; ++i)
    dicwriter::put_u8(b, static_cast<uint8_t>(fill == 0xA5 ? (i * 37) ^ (i >> 3) : fill));
  return b;
}

// Every seed shape goes in once per extractor family (bits 2-3 of the
// sixth byte; bits 4-5 pick the mesh size).
void write_seeds(const char *dir) {
  auto put = [&](const char *name, const dicwriter::Bytes &b) {
    for (uint8_t family = 0; family < 4; ++family) {
      dicwriter::Bytes with = b;
      with[5] = static_cast<uint8_t>(with[5] | family << 2 | (family + with[0]) % 4 << 4);
      if (!dicwriter::write_file(std::string(dir) + "/" + name + "_" + std::to_string(family), with)) std::exit(1);
    }
  };
  put("blank_32", seed(32, 32, 0, 0, 0x00, 4 * 32));
  put("solid_20_at_3", seed(20, 20, 3, 1, 0xFF, 4 * 20));
  put("texture_64_at_5", seed(64, 64, 5, 2, 0xA5, 11 * 64));
  put("wide_266x9", seed(266, 9, 7, 0, 0xA5, 35 * 9));
  put("line_1x266", seed(1, 266, 6, 0, 0x02, 266));
  put("tiny_2x2_at_5", seed(2, 2, 5, 0, 0x06, 2));
}

// Runs extractor family `family` (0 the meshes, 1 the wide-kernel meshes,
// 2 the normalized extractor, 3 the gradient extractor; k picks the mesh
// size) on the rectangle and on its copy at another offset and stride.
void check_family(int family, int k, const uint8_t *bitmap, const Rect &r, const uint8_t *moved, int x2, int bpr2) {
  const ofeat_extractor_fn meshes[2][4] = {
      {&ofeat_quad_mesh4, &ofeat_quad_mesh5, &ofeat_quad_mesh6, &ofeat_quad_mesh7},
      {&ofeat_quad_wide4, &ofeat_quad_wide5, &ofeat_quad_wide6, &ofeat_quad_wide7}};
  if (family < 2) {
    // Every mesh succeeds and gives the same vector at the other offset.
    int16_t out[196], again[196];
    const ofeat_extractor_fn fn = meshes[family][k];
    check(fn(bitmap, r.bytes_per_row, r.height, r.x, r.width, out, nullptr) == 0);
    check(fn(moved, bpr2, r.height, x2, r.width, again, nullptr) == 0);
    check(std::memcmp(out, again, static_cast<size_t>(4 * (k + 4) * (k + 4)) * sizeof(int16_t)) == 0);
  } else if (family == 2) {
    // The normalized extractor refuses only rectangles below 5 x 5, and
    // gives the same vector at the other offset; every value lies in
    // 0..32767.
    int16_t norm[64], norm_again[64];
    const int norm_rc = ofeat_norm_quad4(bitmap, r.bytes_per_row, r.height, r.x, r.width, norm, norm_work.data());
    check(norm_rc == ((r.width < 5 && r.height < 5) ? -1 : 0));
    if (norm_rc == 0) {
      check(ofeat_norm_quad4(moved, bpr2, r.height, x2, r.width, norm_again, norm_work.data()) == 0);
      check(std::memcmp(norm, norm_again, sizeof norm) == 0);
      for (int16_t v : norm) check(v >= 0);
    }
  } else {
    // The gradient extractor's values are finite and not negative.
    float grad[576], grad_again[576];
    check(ofeat_grad16(bitmap, r.bytes_per_row, r.height, r.x, r.width, grad, grad_work.data()) == 0);
    for (float v : grad) check(v >= 0.0f && v < 1e30f);
    check(ofeat_grad16(moved, bpr2, r.height, x2, r.width, grad_again, grad_work.data()) == 0);
    check(std::memcmp(grad, grad_again, sizeof grad) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (const char *dir = std::getenv("TARNWICK_WRITE_SEEDS")) {
    write_seeds(dir);
    std::exit(0);
  }
  norm_work.assign(ofeat_norm_quad4_work_size, 0);
  grad_work.assign(ofeat_grad16_work_size, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kHeader) return 0;
  const Rect r = parse(data);
  std::vector<uint8_t> bitmap(r.bitmap_size, 0);
  const size_t given = size - kHeader;
  std::memcpy(bitmap.data(), data + kHeader, given < r.bitmap_size ? given : r.bitmap_size);

  // The rectangle's pixels copied to another offset, tightly packed.
  const int x2 = (r.x + 5) % 11;
  const int bpr2 = (x2 + r.width + 7) / 8;
  std::vector<uint8_t> moved(static_cast<size_t>(r.height) * static_cast<size_t>(bpr2), 0);
  for (int j = 0; j < r.height; ++j)
    for (int i = 0; i < r.width; ++i) {
      const int px = r.x + i, qx = x2 + i;
      if (bitmap[static_cast<size_t>(j) * r.bytes_per_row + px / 8] & (0x80 >> (px % 8)))
        moved[static_cast<size_t>(j) * bpr2 + qx / 8] |= static_cast<uint8_t>(0x80 >> (qx % 8));
    }
  check_family(data[5] >> 2 & 3, data[5] >> 4 & 3, bitmap.data(), r, moved.data(), x2, bpr2);
  return 0;
}
