// Fuzzes orec_recognition and orec_recognition_more with random rectangles,
// bitmaps sized exactly to what the rectangle needs, counts, flags and
// exclusion lists, over writer-made dictionaries with a coarse section, an
// expansion section ('A' in one, 'B' in the other), biases and a user
// dictionary. Some inputs also create a recognizer under a failing
// allocation.
//
// Input: byte 0 selects recognizer, call and mode; then the little-endian
// 32-bit values x, y, width, height, count, flags, image width, image height,
// 8 exclusion codes of 16 bits, one byte of extra bytes per row; the rest is
// the bitmap's contents, repeated as needed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "dicwriter.h"
#include "tarnwick.h"

#include "fuzz_common.h"

namespace {

// kCapacity is the user dictionary's slot count, not its entry count: user_model fills 5 of the 8
// slots but must size vectors and biases for 8.
constexpr int kClasses = 40, kRaw = 64, kProj = 16, kAxes = 2, kCapacity = 8;

// Owns its raw pointers until release_engine runs. Both recognizers are built over the same user
// dictionary, so neither may outlive it.
struct Engine {
  odic_base_t *base_a = nullptr, *base_b = nullptr;
  odic_user_t *user = nullptr;
  orec_t *rec_a = nullptr, *rec_b = nullptr;
};
Engine engine;

dicwriter::Gen6Base model(char expansion, std::mt19937 &rng) {
  // Uniform in -span..span: small(200) takes a remainder of 0..400 and subtracts 200.
  auto small = [&](int span) { return static_cast<int16_t>(static_cast<int>(rng() % (2 * span + 1)) - span); };
  dicwriter::Gen6Base m = fuzz_common::random_gen6(rng, kClasses, 0x30, kRaw, kProj, kAxes, 400, 700);
  dicwriter::Coarse coarse;
  for (int i = 0; i < kProj; ++i) coarse.thresholds.push_back(small(200));
  // ANDing three draws leaves each bit set about one time in eight, so the masks are sparse.
  for (int c = 0; c < kClasses; ++c) coarse.masks.push_back(rng() & rng() & rng());
  m.coarse = coarse;
  dicwriter::Expansion e;
  e.method = expansion;
  // A braced list is evaluated left to right, so the draws keep a fixed order and the dictionary
  // stays the same from run to run.
  e.params = {small(2000), small(2000), static_cast<int32_t>(rng() % 3000), small(3000), 0};
  e.width = 3;
  if (expansion == 'A') {
    // Three entries per class to match width, each a valid class index in 0..39.
    for (int i = 0; i < kClasses * 3; ++i) e.neighbours.push_back(static_cast<int16_t>(rng() % kClasses));
  } else {
    // Groups lie back to back: sizes 2, 0, 3 get starts 0, 2, 2 and the next group starts at 5. An
    // empty group shares its start with its successor.
    uint32_t start = 0;
    for (int c = 0; c < kClasses; ++c) {
      const uint16_t size = static_cast<uint16_t>(rng() % 4);
      e.group_sizes.push_back(size);
      e.group_starts.push_back(start);
      start += size;
    }
    // Sizes are at most 3, so the groups together need at most 120 members. Filling the full 120
    // keeps each start plus size inside the array whatever sizes were drawn.
    for (int i = 0; i < kClasses * 3; ++i)
      e.group_members.push_back(static_cast<int16_t>(rng() % kClasses));
  }
  m.expansion = e;
  std::vector<int16_t> biases;
  for (int c = 0; c < kClasses; ++c) biases.push_back(small(900));
  m.biases = biases;
  return m;
}

dicwriter::UserDict user_model(std::mt19937 &rng) {
  dicwriter::UserDict u;
  u.generation = 6;
  u.capacity = kCapacity;
  u.count = 5;
  u.codes = {'u', 'v', 'w', 'x', 'y'};
  u.raw_dim = kRaw;
  u.proj_dim = kProj;
  u.axis_count = kAxes;
  u.method = '!';
  // Each slot takes kAxes + 1 = 3 vectors of 16 values, 384 values for the 8 slots, within
  // -400..400.
  for (int i = 0; i < kCapacity * (kAxes + 1) * kProj; ++i)
    u.vectors.push_back(static_cast<int16_t>(static_cast<int>(rng() % 801) - 400));
  u.biases = std::vector<int16_t>(kCapacity, 600);
  return u;
}

std::string temp_file(const char *name) {
  const char *dir = std::getenv("TMPDIR");
  // The process id keeps fuzzers running in parallel from overwriting or removing each other's
  // files.
  return std::string(dir != nullptr ? dir : "/tmp") + "/fuzz_recognition_" +
         std::to_string(static_cast<long>(getpid())) + "_" + name;
}

void release_engine() {
  // Recognizers go first because they were created over the dictionaries deleted after them.
  orec_delete(engine.rec_a);
  orec_delete(engine.rec_b);
  odic_user_delete(engine.user);
  odic_base_delete(engine.base_a);
  odic_base_delete(engine.base_b);
  engine = Engine{};
}

// Writes the fields in the order LLVMFuzzerTestOneInput reads them, so both must change together.
// The numbers are stored before folding: an x of 3 reaches the recognizer as 1, a width of 20 as
// 15.
dicwriter::Bytes seed(uint8_t selector, int32_t x, int32_t y, int32_t w, int32_t h, int32_t count,
                      int32_t flags, const std::vector<uint8_t> &bits) {
  dicwriter::Bytes out;
  dicwriter::put_u8(out, selector);
  for (int32_t v : {x, y, w, h, count, flags, x + w + 3, y + h})
    dicwriter::put_i32(out, v);
  for (uint16_t c : {0x31, 0x35, 0, 0, 0, 0, 0, 0}) dicwriter::put_u16(out, c);
  dicwriter::put_u8(out, 1);
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

int32_t read_i32(const uint8_t *p) {
  // Each byte is widened to unsigned before its shift; a top byte of 0x80 or more would otherwise
  // be shifted into the sign bit of an int.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// Keeps a value in a small range around the interesting limits.
int32_t fold(int32_t v, int32_t span, int32_t low) {
  // The remainder of a negative value is negative, so span is added and the remainder taken again.
  // With v = -1, span = 40, low = -2: -1 becomes 39, and the result is 37. Results run from low to
  // low + span - 1.
  const int64_t m = ((int64_t{v} % span) + span) % span;
  return static_cast<int32_t>(m + low);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The fixed seed gives the same dictionaries in each run, so a saved input meets the same data
  // again. The three models share this generator, and an extra draw in one changes those built
  // after it.
  std::mt19937 rng(2024);
  const std::string path_a = temp_file("a.dic"), path_b = temp_file("b.dic"),
                    path_u = temp_file("u.usr");
  dicwriter::write_file(path_a, dicwriter::write_gen6(model('A', rng)));
  dicwriter::write_file(path_b, dicwriter::write_gen6(model('B', rng)));
  dicwriter::write_file(path_u, dicwriter::write_user(user_model(rng)));
  engine.base_a = odic_base_new(path_a.c_str());
  engine.base_b = odic_base_new(path_b.c_str());
  engine.user = odic_user_new(path_u.c_str(), 0);
  // Removed before the null checks, so a failed load leaves no files behind when it aborts.
  std::remove(path_a.c_str());
  std::remove(path_b.c_str());
  std::remove(path_u.c_str());
  if (engine.base_a == nullptr || engine.base_b == nullptr || engine.user == nullptr) {
    std::fprintf(stderr, "fuzz_recognition: the writer-made dictionaries did not load\n");
    std::abort();
  }
  engine.rec_a = orec_new(engine.base_a, engine.user);
  engine.rec_b = orec_new(engine.base_b, engine.user);
  if (engine.rec_a == nullptr || engine.rec_b == nullptr) std::abort();
  // Registered before the seed branch, because std::exit there runs this handler too.
  std::atexit(release_engine);

  if (const char *dir = std::getenv("TARNWICK_WRITE_SEEDS")) {
    // Selector bits: 0x01 takes the "more" call, 0x02 the 'B' dictionary, 0x04 sets the second
    // mode value to 0, 0x08 adds the failing creation, 0x20 passes no exclusion list and 0x40
    // makes the failure persistent.
    std::vector<uint8_t> blot = {0x00, 0x3C, 0x7E, 0xFF, 0xE7, 0xC3, 0x81, 0x18};
    const std::string d(dir);
    dicwriter::write_file(d + "/plain", seed(0x00, 3, 2, 20, 24, 8, 0, blot));
    dicwriter::write_file(d + "/more_excluding", seed(0x01, 5, 1, 30, 30, 10, 0x800, blot));
    dicwriter::write_file(d + "/groups_no_user", seed(0x06, 0, 0, 12, 40, 3, 0, blot));
    dicwriter::write_file(d + "/wide_more", seed(0x03, 7, 0, 266, 9, 100, 0x800, blot));
    dicwriter::write_file(d + "/tiny", seed(0x00, 1, 1, 4, 5, 0, 0, {0xFF}));
    dicwriter::write_file(d + "/failing_new", seed(0x18, 0, 0, 8, 8, 8, 0, blot));
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Comes to 50 bytes: exclusion codes start at offset 33, the extra byte sits at 49 and the
  // bitmap contents follow. An input of exactly 50 bytes passes with no contents.
  constexpr size_t head = 1 + 8 * 4 + 8 * 2 + 1;
  if (size < head || size > (1u << 20)) return 0;
  tw::mem_fail_after(0, false);

  const uint8_t selector = data[0];
  // After folding, x and y lie in -2..37, w and h in -5..284, count in -10..129 and the image
  // sides in -5..394, so zero, negative and oversized values all occur.
  const int32_t x = fold(read_i32(data + 1), 40, -2);
  const int32_t y = fold(read_i32(data + 5), 40, -2);
  const int32_t w = fold(read_i32(data + 9), 290, -5);
  const int32_t h = fold(read_i32(data + 13), 290, -5);
  const int32_t count = fold(read_i32(data + 17), 140, -10);
  const int32_t flags = read_i32(data + 21);
  const int32_t image_w = fold(read_i32(data + 25), 400, -5);
  const int32_t image_h = fold(read_i32(data + 29), 400, -5);
  uint16_t exclude[8];
  for (int i = 0; i < 8; ++i)
    exclude[i] = static_cast<uint16_t>(data[33 + 2 * i] | (data[34 + 2 * i] << 8));
  const int32_t extra = data[49] % 4;
  const uint8_t *fill = data + head;
  const size_t fill_size = size - head;

  // The bitmap is sized from the rectangle, while image_w and image_h are folded on their own, so
  // the rectangle may reach outside the stated image. bm must outlive the calls, since image
  // points into it.
  const fuzz_common::RectBitmap bm = fuzz_common::rect_bitmap(x, y, w, h, extra, fill, fill_size);
  const orec_image_t image = {bm.bits.data(), bm.bytes_per_row, image_w, image_h};
  const orec_rect_t rect = {x, y, w, h};

  orec_t *rec = (selector & 0x02) != 0 ? engine.rec_b : engine.rec_a;
  // The recognizers persist between inputs, so the mode is set each time; otherwise a result would
  // depend on the input before.
  const int32_t mode[2] = {1, (selector & 0x04) != 0 ? 0 : 1};
  orec_mode_set(rec, mode);

  // The arrays hold what the calls may write: max(count, 8), or min(count, 64).
  std::vector<uint16_t> codes(160, 0xEEEE), scores(160, 0xEEEE);
  if ((selector & 0x01) != 0)
    orec_recognition_more(rec, &image, &rect, codes.data(), scores.data(), flags,
                          (selector & 0x20) != 0 ? nullptr : exclude, count);
  else
    orec_recognition(rec, &image, &rect, codes.data(), scores.data(), count);

  // Entries from limit on must still hold the 0xEEEE fill. count is at most 129, so at least 31 of
  // the 160 entries stand guard behind the permitted range.
  const size_t limit = (selector & 0x01) != 0 ? 64 : (count > 8 ? static_cast<size_t>(count) : 8);
  for (size_t i = limit; i < codes.size(); ++i)
    if (codes[i] != 0xEEEE || scores[i] != 0xEEEE) std::abort();
  // 0xEEEE is 61166, above the 10000 maximum, so an unwritten entry cannot be mistaken for a
  // score. Unwritten entries are accepted because a call may refuse its arguments.
  for (size_t i = 0; i < limit && i < 64; ++i)
    if (scores[i] != 0xEEEE && scores[i] > 10000) std::abort();

  // The high four bits choose which allocation fails, 1 to 16, and overlap the 0x20 and 0x40
  // flags. Selector 0x18 fails the second one once; with 0x40 set the number is at least 5.
  if ((selector & 0x08) != 0) {
    // A creation under a failing allocation must fail cleanly or succeed.
    tw::mem_fail_after(1 + (selector >> 4), (selector & 0x40) != 0);
    orec_t *extra_rec = orec_new((selector & 0x02) != 0 ? engine.base_b : engine.base_a,
                                 engine.user);
    // Injection ends before the delete and before the next input, so it covers the creation alone.
    tw::mem_fail_after(0, false);
    if (extra_rec != nullptr) orec_delete(extra_rec);
  }
  return 0;
}
