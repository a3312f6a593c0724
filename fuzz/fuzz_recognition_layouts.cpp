// Fuzzes recognition over every recognizer layout: generation 6 with the
// methods '!', '"' and '#', generations 3 and 4, the generation-4 and
// generation-2 numeral dictionaries and both gradient generations. Each input
// picks a layout and runs orec_recognition or orec_recognition_more with a
// random rectangle, count, flags and exclusion list, optionally under a
// restriction made of input codes, followed by orec_freq2 on the result;
// some inputs add the rectangle to a writable user dictionary, and some make
// the restriction or the addition meet a failing allocation.
//
// Input: byte 0 picks the layout, byte 1 the options; then the
// little-endian 32-bit values x, y, width, height, count, flags, image
// width, image height; 8 exclusion codes and 4 restriction codes of 16 bits;
// one byte of extra bytes per row; the rest is the bitmap's contents,
// repeated as needed. The bitmap holds exactly the bytes the rectangle
// covers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/reliability/layouts.h"
#include "common/alloc.h"
#include "common/le_read.h"
#include "tarnwick.h"

#include "fuzz_common.h"

namespace {

// Option bits of byte 1.
constexpr uint8_t kMore = 0x01, kHideUser = 0x02, kRestrict = 0x04, kFreq2 = 0x08, kNoExclude = 0x10,
                  kAdd = 0x20, kFailAlloc = 0x40;

struct Dictionaries {
  odic_base_t *base = nullptr;
  odic_user_t *user = nullptr;      // read-only, attached to rec
  odic_user_t *editable = nullptr;  // writable, attached to nothing
  orec_t *rec = nullptr;
};
std::vector<Dictionaries> engine;

void release_engine() {
  for (Dictionaries &d : engine) {
    orec_delete(d.rec);
    odic_user_delete(d.user);
    odic_user_delete(d.editable);
    odic_base_delete(d.base);
  }
  engine.clear();
}

std::string temp_file(const std::string &name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/fuzz_layouts_" + std::to_string(static_cast<long>(getpid())) +
         "_" + name;
}

template <class Load>
auto load_file(const std::string &name, const dicwriter::Bytes &bytes, Load load) {
  const std::string path = temp_file(name);
  dicwriter::write_file(path, bytes);
  auto *object = load(path.c_str());
  std::remove(path.c_str());
  if (object == nullptr) {
    std::fprintf(stderr, "fuzz_recognition_layouts: %s did not load\n", name.c_str());
    std::abort();
  }
  return object;
}

void build_engine() {
  for (const layouts::Layout &l : layouts::recognizer_layouts()) {
    Dictionaries d;
    d.base = load_file(l.name + ".dic", l.base, [](const char *p) { return odic_base_new(p); });
    if (l.user) {
      const dicwriter::Bytes u = dicwriter::write_user(*l.user);
      d.user = load_file(l.name + ".usr", u, [](const char *p) { return odic_user_new(p, 0); });
      d.editable = load_file(l.name + ".edit", u, [](const char *p) { return odic_user_new(p, 1); });
    }
    d.rec = orec_new(d.base, d.user);
    if (d.rec == nullptr) std::abort();
    engine.push_back(d);
  }
}

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// Keeps a value in a small range around the interesting limits.
int32_t fold(int32_t v, int32_t span, int32_t low) {
  const int64_t m = ((int64_t{v} % span) + span) % span;
  return static_cast<int32_t>(m + low);
}

constexpr size_t kHead = 2 + 8 * 4 + 12 * 2 + 1;

dicwriter::Bytes seed(uint8_t layout, uint8_t options, const orec_rect_t &r, int32_t count, int32_t flags,
                      const std::vector<uint8_t> &bits) {
  dicwriter::Bytes out;
  dicwriter::put_u8(out, layout);
  dicwriter::put_u8(out, options);
  for (int32_t v : {r.x, r.y, r.width, r.height, count, flags, r.x + r.width + 2, r.y + r.height})
    dicwriter::put_i32(out, v);
  for (uint16_t c : {0x41, 0x3022, 0x31, 0, 0, 0, 0, 0}) dicwriter::put_u16(out, c);
  for (uint16_t c : {0x41, 0x42, 0x3021, 0x31}) dicwriter::put_u16(out, c);
  // Extra bytes per row that make the rows as wide as a glyph's (7 bytes).
  const int32_t row = (r.x + r.width + 7) / 8;
  dicwriter::put_u8(out, static_cast<uint8_t>(row < 7 && row >= 4 ? 7 - row : 0));
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

// Seeds: each layout with a glyph bitmap, plain and sub-rectangle calls,
// restriction, re-ranking and additions.
void write_seeds(const std::string &dir) {
  const uint8_t options[] = {0, kMore | kRestrict, kFreq2 | kHideUser, kAdd | kMore | kNoExclude,
                             kFailAlloc | kRestrict | kAdd};
  int i = 0;
  for (size_t l = 0; l < engine.size(); ++l) {
    const layouts::Glyph g = layouts::glyph(static_cast<int>(l % 4));
    dicwriter::write_file(dir + "/seed" + std::to_string(i++),
                          seed(static_cast<uint8_t>(l), options[l % 5], g.rect, 10, 0x800, g.bits));
  }
  const layouts::Glyph g = layouts::glyph(2);
  dicwriter::write_file(dir + "/seed" + std::to_string(i++), seed(0, kMore, {0, 0, 266, 9}, 100, 0x800, g.bits));
  dicwriter::write_file(dir + "/seed" + std::to_string(i++), seed(5, 0, {1, 1, 4, 5}, 0, 0, {0xFF}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  tw::mem_fail_after(0, false);
  build_engine();
  std::atexit(release_engine);
  if (const char *dir = std::getenv("TARNWICK_WRITE_SEEDS")) {
    write_seeds(dir);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kHead || size > (1u << 20)) return 0;
  tw::mem_fail_after(0, false);
  Dictionaries &d = engine[data[0] % engine.size()];
  const uint8_t options = data[1];
  const uint8_t *p = data + 2;
  const int32_t x = fold(tw::le_i32(p), 40, -2);
  const int32_t y = fold(tw::le_i32(p + 4), 40, -2);
  const int32_t w = fold(tw::le_i32(p + 8), 290, -5);
  const int32_t h = fold(tw::le_i32(p + 12), 290, -5);
  const int32_t count = fold(tw::le_i32(p + 16), 140, -10);
  const int32_t flags = tw::le_i32(p + 20);
  const int32_t image_w = fold(tw::le_i32(p + 24), 400, -5);
  const int32_t image_h = fold(tw::le_i32(p + 28), 400, -5);
  uint16_t exclude[8], restrict_codes[4];
  for (int i = 0; i < 8; ++i) exclude[i] = tw::le_u16(p + 32 + 2 * i);
  for (int i = 0; i < 4; ++i) restrict_codes[i] = tw::le_u16(p + 48 + 2 * i);
  const int32_t extra = p[56] % 4;
  const uint8_t *fill = data + kHead;
  const size_t fill_size = size - kHead;

  const fuzz_common::RectBitmap bm = fuzz_common::rect_bitmap(x, y, w, h, extra, fill, fill_size);
  const orec_image_t image = {bm.bits.data(), bm.bytes_per_row, image_w, image_h};
  const orec_rect_t rect = {x, y, w, h};

  const int32_t mode[2] = {1, (options & kHideUser) != 0 ? 0 : 1};
  require(orec_mode_set(d.rec, mode) == 0);

  if ((options & kRestrict) != 0) {
    const int32_t n = 1 + restrict_codes[3] % 4;
    // Under a failing allocation a refused restriction keeps the old state.
    if ((options & kFailAlloc) != 0) tw::mem_fail_after(1, false);
    const int32_t status = orec_restrict_set(d.rec, restrict_codes, n);
    tw::mem_fail_after(0, false);
    require(status == 0 || status == OREC_RESTRICT_ERR_NO_MEMORY || status == OREC_RESTRICT_ERR_NO_MATCH ||
            status == OREC_RESTRICT_ERR_TOO_MANY);
    // Every input starts without a restriction; a refused one sets none.
    const uint16_t *stored = nullptr;
    int32_t stored_count = 0;
    require((orec_restrict_get(d.rec, &stored, &stored_count) == 0) == (status == 0));
  }

  std::vector<uint16_t> codes(160, 0xEEEE), scores(160, 0xEEEE);
  int32_t status;
  if ((options & kMore) != 0)
    status = orec_recognition_more(d.rec, &image, &rect, codes.data(), scores.data(), flags,
                                   (options & kNoExclude) != 0 ? nullptr : exclude, count);
  else
    status = orec_recognition(d.rec, &image, &rect, codes.data(), scores.data(), count);

  const size_t limit = (options & kMore) != 0 ? 64 : (count > 8 ? static_cast<size_t>(count) : 8);
  for (size_t i = limit; i < codes.size(); ++i) require(codes[i] == 0xEEEE && scores[i] == 0xEEEE);
  for (size_t i = 0; i < limit && i < 64; ++i) require(scores[i] == 0xEEEE || scores[i] <= 10000);

  if (status == 0 && (options & kFreq2) != 0) {
    const int32_t n = (options & kMore) != 0 ? (count < 64 ? count : 64) : (count < 8 ? 8 : count);
    const int32_t rc = orec_freq2(d.rec, codes.data(), scores.data(), n > 0 ? n : 0, exclude[0], exclude[1]);
    require(rc == 0 || rc == OREC_FREQ2_ERR_NO_TABLES);
  }
  require(orec_restrict_reset(d.rec) == 0);

  if ((options & kAdd) != 0 && d.editable != nullptr) {
    const int32_t before = odic_user_num(d.editable);
    orec_rect_t r = rect;
    if ((options & kFailAlloc) != 0) tw::mem_fail_after(1 + (restrict_codes[2] & 3), false);
    const int32_t rc = odic_user_add(d.base, d.editable, &image, &r, exclude[2]);
    tw::mem_fail_after(0, false);
    if (rc == 0) {
      require(odic_user_num(d.editable) == before + 1);
      require(odic_user_remove(d.editable, before + 1) == 0);
    }
    require(odic_user_num(d.editable) == before);
  }
  return 0;
}
