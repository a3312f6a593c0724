// The tools' glyph image reading (through the reading layer, thresholded
// at 50 %) on arbitrary bytes, from memory and, for some inputs, from a file. The pixel limit is lowered so
// that every accepted image stays small; a declared size beyond it or
// beyond what the bytes can hold must be refused before allocating (the
// run's memory limit catches a reader that does not). A decoded image has
// the declared, positive size and exactly its rows of bits; a refusal names
// the input and stays one short line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dicwriter.h"
#include "fuzz_common.h"
#include "glyph.h"
#include "image_io.h"

namespace {

constexpr uint64_t kPixelLimit = uint64_t{1} << 22;

void require(bool ok) {
  if (!ok) std::abort();
}

void check(bool ok, const builder::Glyph &g, const std::string &error, const std::string &name) {
  if (ok) {
    require(g.width > 0 && g.height > 0);
    require(static_cast<uint64_t>(g.width) * static_cast<uint64_t>(g.height) <= kPixelLimit);
    require(g.bytes_per_row == (g.width + 7) / 8);
    require(g.bits.size() == static_cast<size_t>(g.bytes_per_row) * static_cast<size_t>(g.height));
  } else {
    require(error.rfind(name + ": ", 0) == 0);
    require(error.size() < name.size() + 300);
    require(error.find('\n') == std::string::npos);
  }
}

void write_seeds(const std::string &dir) {
  builder::Glyph g = builder::Glyph::blank(13, 7);
  for (int i = 0; i < 7; ++i) g.set(i * 2, i);
  std::string error;
  const auto put = [&](const std::string &name, const std::string &bytes) {
    dicwriter::write_file(dir + "/" + name, dicwriter::Bytes(bytes.begin(), bytes.end()));
  };
  if (!builder::write_pbm(dir + "/glyph.pbm", g, error) || !builder::write_png(dir + "/glyph.png", g, error))
    std::exit(1);
  put("plain.pbm", "P1\n# comment\n3 2\n1 0 1\n0 1\n0\n");
  put("packed-plain.pbm", "P1 4 1 0110");
  put("huge.pbm", "P4\n32768 32768\n\x01");
  put("crlf.pbm", "P4\r\n9 2\r\n\xff\x80\x7f\x00");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  builder::set_max_image_pixels(kPixelLimit);
  return fuzz_common::init_or_write_seeds(write_seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  builder::Glyph g;
  std::string error;
  const bool ok = builder::decode_image(data, size, "input", g, error);
  check(ok, g, error, "input");
  // Some inputs also go through the file reader: the same verdict and bits.
  static fuzz_common::InputFile file("fuzz-image-readers");
  const char *path = fuzz_common::InputFile::picks(data, size, 8) ? file.hold(data, size) : nullptr;
  if (path != nullptr) {
    builder::Glyph from_file;
    std::string why;
    const bool file_ok = builder::read_image(path, from_file, why);
    check(file_ok, from_file, why, path);
    require(file_ok == ok);
    if (ok) require(from_file.width == g.width && from_file.height == g.height && from_file.bits == g.bits);
  }
  return 0;
}
