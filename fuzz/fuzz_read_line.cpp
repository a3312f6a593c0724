// The line reader on arbitrary 1-bit lines: speck removal, the cutting
// search, word spaces and the context rules for a Latin dictionary, the
// square cells for a Japanese one. Any line must read without crashing or
// leaking, with every character inside the line and shown as some text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "dicwriter.h"
#include "fuzz_common.h"
#include "read/reader.h"

namespace {

constexpr int kClasses = 40, kRaw = 64, kProj = 16, kAxes = 2;

std::unique_ptr<reading::Reader> latin, japanese;

std::string temp_file(const char *name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/fuzz_read_line_" +
         std::to_string(static_cast<long>(getpid())) + "_" + name;
}

std::unique_ptr<reading::Reader> reader_over(const dicwriter::Gen6Base &m, const char *name) {
  const std::string path = temp_file(name);
  dicwriter::write_file(path, dicwriter::write_gen6(m));
  reading::ReaderOptions o;
  o.dictionary = path;
  auto r = std::make_unique<reading::Reader>(o);
  std::remove(path.c_str());
  return r;
}

void release() {
  latin.reset();
  japanese.reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::mt19937 rng(2025);
  try {
    latin = reader_over(fuzz_common::random_gen6(rng, kClasses, 0x41, kRaw, kProj, kAxes, 500, 500), "latin.dic");
    // JIS X 0208 row 4 (hiragana) onwards.
    dicwriter::Gen6Base ja = fuzz_common::random_gen6(rng, kClasses, 0x2422, kRaw, kProj, kAxes, 500, 500);
    ja.tag = "JA";
    japanese = reader_over(ja, "ja.dic");
  } catch (const reading::Error &e) {
    std::fprintf(stderr, "fuzz_read_line: %s\n", e.what());
    std::abort();
  }
  std::atexit(release);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  const int w = 8 + data[1] % 200, h = 5 + data[2] % 60;
  reading::Bitmap line = reading::Bitmap::blank(w, h);
  const size_t bytes = std::min(line.bits.size(), size - 3);
  std::copy(data + 3, data + 3 + bytes, line.bits.begin());
  reading::Reader &reader = (data[0] & 1) != 0 ? *japanese : *latin;
  try {
    const reading::ReadLine read = reader.read_line(line);
    for (const reading::ReadWord &word : read.words)
      for (const reading::ReadChar &c : word.chars)
        if (c.box.x < 0 || c.box.y < 0 || c.box.width <= 0 || c.box.height <= 0 ||
            c.box.x + c.box.width > w || c.box.y + c.box.height > h || c.text.empty())
          std::abort();
  } catch (const reading::Error &) {
  }
  return 0;
}
