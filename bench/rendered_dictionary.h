// A default dictionary with a recognizer and glyphs rendered for it, shared
// by the benchmarks that time the stages of a recognition.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_images.h"
#include "glyph.h"
#include "render.h"
#include "tarnwick.h"

namespace bench_images {

struct RenderedDictionary {
  odic_base_t *base = nullptr;
  orec_t *rec = nullptr;
  std::vector<builder::Glyph> glyphs;
  std::string why;  // why it is not ready, empty when it is

  // data/<file>, and `chars` in `font` at em 24, 48 and 96 (the glyphs the
  // engine takes).
  RenderedDictionary(const std::string &file, const char *font, const std::vector<uint32_t> &chars) {
    const std::string path = find_data(file);
    if (path.empty() || (base = odic_base_new(path.c_str())) == nullptr) {
      why = "data/" + file + " not found or not loadable";
      return;
    }
    rec = orec_new(base, nullptr);
    if (!std::filesystem::exists(font)) {
      why = std::string(font) + " not installed";
      return;
    }
    builder::FontRenderer r(font);
    for (uint32_t ch : chars)
      for (int em : {24, 48, 96}) {
        builder::Glyph g;
        if (r.render(ch, em, g) && g.width >= 5 && g.height >= 5) glyphs.push_back(std::move(g));
      }
    if (glyphs.empty()) why = "no glyphs rendered";
  }
  RenderedDictionary(const RenderedDictionary &) = delete;
  RenderedDictionary &operator=(const RenderedDictionary &) = delete;
  ~RenderedDictionary() {
    if (rec != nullptr) orec_delete(rec);
    if (base != nullptr) odic_base_delete(base);
  }
  bool ready(benchmark::State &state) const {
    if (why.empty() && rec != nullptr) return true;
    state.SkipWithError(why.empty() ? "no recognizer" : why.c_str());
    return false;
  }
};

}  // namespace bench_images
