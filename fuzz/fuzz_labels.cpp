// The labelled-list reader (labels.tsv) on arbitrary text, with image paths
// relative to a scratch folder that holds a few small images. Every sample
// read has a valid character and a glyph with ink; a refusal names the list
// and its line and quotes at most short excerpts of the bad fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dicwriter.h"
#include "fuzz_common.h"
#include "fuzz_work_dir.h"
#include "glyph.h"
#include "image_io.h"
#include "samples.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

const fuzz_common::WorkDir &images() {
  static const fuzz_common::WorkDir dir("fuzz-labels");
  static const bool made = [] {
    builder::Glyph g = builder::Glyph::blank(12, 9);
    for (int i = 0; i < 9; ++i) g.set(i, i);
    std::string error;
    return builder::write_pbm(dir / "a.pbm", g, error) && builder::write_png(dir / "b.png", g, error) &&
           builder::write_pbm(dir / "blank.pbm", builder::Glyph::blank(4, 4), error);
  }();
  require(made);
  return dir;
}

void write_seeds(const std::string &dir) {
  const auto put = [&](const std::string &name, const std::string &text) {
    dicwriter::write_file(dir + "/" + name, dicwriter::Bytes(text.begin(), text.end()));
  };
  put("plain.tsv", "# list\n\na.pbm\ta\nb.png\tU+0062\t1,1,8,6\tsource\n");
  put("crlf.tsv", "a.pbm\t\xC3\xA9\r\nb.png\tU+10FFFF\t0,0,12,9\r\n");
  put("bad.tsv", "a.pbm\tab\nblank.pbm\ta\nmissing.pbm\ta\na.pbm\ta\t0,0,99,1\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  builder::set_max_image_pixels(uint64_t{1} << 16);
  return fuzz_common::init_or_write_seeds(write_seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  std::vector<builder::Sample> samples;
  std::string error;
  if (builder::parse_labelled(text, "list.tsv", images().path() + "/", samples, error)) {
    for (const builder::Sample &s : samples) {
      require(s.codepoint != 0 && s.codepoint <= 0x10FFFF && (s.codepoint < 0xD800 || s.codepoint > 0xDFFF));
      require(!s.glyph.empty());
    }
  } else {
    require(error.rfind("list.tsv:", 0) == 0);
    require(error.size() < 700);
  }
  return 0;
}
