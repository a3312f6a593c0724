// Base dictionaries from memory images. The image carries no length, so the
// input is copied into a block padded with zeros to the size its class
// count claims; whatever loads is then used for one recognition.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/le_read.h"
#include "dicwriter.h"
#include "num2_writer.h"
#include "num4_writer.h"
#include "tarnwick.h"

#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr size_t kHead = 36;  // header and class count
// Claims beyond what the largest input could hold are not padded.
constexpr int64_t kMaxClasses = kMaxInput / dicwriter::kNum2RecordBytes + 1;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// A 20 x 24 ring inside a 32 x 32 bitmap.
struct Sample {
  uint8_t bits[32 * 4] = {};
  Sample() {
    for (int y = 4; y < 28; ++y)
      for (int x = 6; x < 26; ++x)
        if (y < 8 || y >= 24 || x < 10 || x >= 22) bits[y * 4 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
};

void recognize(odic_base_t *base) {
  orec_t *rec = orec_new(base, nullptr);
  if (rec == nullptr) return;
  static const Sample sample;
  const orec_image_t image = {sample.bits, 4, 32, 32};
  const orec_rect_t rect = {4, 2, 24, 28};
  uint16_t codes[8], scores[8];
  const int32_t status = orec_recognition(rec, &image, &rect, codes, scores, 8);
  require(status == 0 || status == OREC_ERR_EXTRACTION);
  if (status == 0)
    for (uint16_t score : scores) require(score <= 10000);
  require(orec_delete(rec) == 0);
}

// Bytes of a generation-4 numeral image with n classes and K axes; 0 when
// the reader refuses these counts before reading the classes.
constexpr int64_t kMaxNum4Image = 16 << 20;
constexpr size_t kMaxPadding = 64 << 10;
int64_t num4_image_size(int64_t n, int64_t K) {
  if (n < 1 || K < 0 || K > 576) return 0;
  return 40 + n * (2 + 4 * 576 * (K + 2) + 4);
}

void run(const uint8_t *data, size_t size) {
  // The class count as the image shows it once short inputs are padded.
  uint8_t head[kHead + 4] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  const int64_t claimed = tw::le_i32(head + 32);
  size_t padded = kHead;
  if (std::memcmp(head, dicwriter::kNumV4, 24) == 0) {
    // The numeral lead-in: the class count, the axis count and the classes.
    if (claimed > kMaxClasses) return;
    const int64_t bytes = num4_image_size(claimed, tw::le_i32(head + 36));
    if (bytes > kMaxNum4Image) return;
    padded = bytes > 0 ? static_cast<size_t>(bytes) : kHead + 4;
  } else {
    if (claimed > kMaxClasses) return;
    if (claimed > 0) padded += static_cast<size_t>(claimed) * dicwriter::kNum2RecordBytes;
  }
  // Zero padding costs as much to load and recognize as real classes and
  // adds nothing after the first few: a 40-byte input claiming 700 classes,
  // or one numeral-4 class of 576 axes, took milliseconds. Claims beyond
  // the data by more than kMaxPadding are left out, so the cost of an input
  // follows its size (larger geometries come with inputs that hold them).
  if (padded > size + kMaxPadding) return;
  std::vector<uint8_t> block(size > padded ? size : padded, 0);
  if (size > 0) std::memcpy(block.data(), data, size);

  odic_base_t *base = odic_base_mem_new(block.data());
  // The dictionary keeps nothing of the image.
  std::memset(block.data(), 0xA5, block.size());
  block = std::vector<uint8_t>();
  if (base == nullptr) return;
  const int32_t n = odic_base_num(base);
  require(n >= 1 && n == claimed);
  for (int32_t i = 0; i <= n + 1; ++i) (void)odic_base_code(base, i);
  recognize(base);
  require(odic_base_delete(base) == 0);
}

void write_seeds(const std::string &dir) {
  std::vector<dicwriter::Bytes> seeds;
  for (int classes : {1, 3}) {
    dicwriter::Num2Base m;
    for (int c = 0; c < classes; ++c) {
      dicwriter::Num2Class k;
      k.code = static_cast<uint16_t>('0' + c);
      for (int i = 0; i < 64; ++i) k.ref.push_back(static_cast<int16_t>(c * 50 + i));
      for (int i = 0; i < 640; ++i) k.axes.push_back(static_cast<int16_t>((i % 13) * 100 - 600));
      for (int i = 0; i < 10; ++i) k.weights.push_back(static_cast<int16_t>(i * 3000));
      k.scale = static_cast<uint16_t>(0x1000 + c);
      k.offset = static_cast<uint16_t>(c * 7);
      m.classes.push_back(k);
    }
    seeds.push_back(dicwriter::write_num2(m));
  }
  dicwriter::Num2Base truncated;
  truncated.count = 2;
  truncated.classes.resize(1);
  seeds.push_back(dicwriter::write_num2(truncated));
  dicwriter::Bytes v4 = dicwriter::make_header(dicwriter::kNumV4, "");
  dicwriter::put_i32(v4, 1);
  seeds.push_back(v4);
  // Generation-4 numeral images of one and two classes.
  dicwriter::Num4Base num4;
  num4.classes.resize(1);
  num4.classes[0].code = '7';
  seeds.push_back(dicwriter::write_num4(num4));
  num4.axis_count = 2;
  num4.classes.resize(2);
  num4.classes[1].code = '8';
  num4.classes[1].ref.assign(576, 0.25f);
  num4.classes[1].axes.assign(2 * 576, 0.01f);
  num4.classes[1].fill_per_dim = 4.0f;
  seeds.push_back(dicwriter::write_num4(num4));
  fuzz_common::write_seed_files(dir, seeds);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  return fuzz_common::init_or_write_seeds(write_seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxInput) return 0;
  tw::mem_fail_after(0, false);
  run(data, size);
  return 0;
}
