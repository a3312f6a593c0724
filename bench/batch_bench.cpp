// The batch recognizer of the reading layer against the C library on the
// same glyphs: the ascii dictionary (data/ascii.dic) and the printable ASCII
// characters rendered from DejaVu Sans at em 24, 32 and 48, with a margin.
// BM_CLibraryPerGlyph calls orec_recognition_more once per glyph (one
// candidate); BM_Batch recognizes the whole set in one call on 1, 2, 4 and 8
// threads, one candidate per glyph, bitmaps copied from the caller's as the
// Python package copies them. Items are glyphs.
//
// Skipped (with a message) when data/ascii.dic or the font is absent; the
// dictionary is found through TARNWICK_ASCII_DIC or data/ascii.dic above the
// working folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "read/batch.h"
#include "render.h"

namespace {

const char *kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string find_dictionary() {
  if (const char *env = std::getenv("TARNWICK_ASCII_DIC")) return env;
  std::filesystem::path dir = std::filesystem::current_path();
  for (int up = 0; up < 4; ++up, dir = dir.parent_path())
    if (std::filesystem::exists(dir / "data" / "ascii.dic"))
      return (dir / "data" / "ascii.dic").string();
  return {};
}

struct Fixture {
  reading::BasePtr base;
  std::vector<reading::Bitmap> glyphs;
  std::string why;
  Fixture() {
    const std::string path = find_dictionary();
    if (path.empty()) {
      why = "data/ascii.dic not found";
      return;
    }
    if (!std::filesystem::exists(kFont)) {
      why = std::string("font not installed: ") + kFont;
      return;
    }
    base = reading::load_base(path);
    builder::FontRenderer font(kFont);
    for (int em : {24, 32, 48})
      for (uint32_t ch = '!'; ch <= '~'; ++ch) {
        builder::Glyph g;
        if (font.render(ch, em, g)) glyphs.push_back(reading::pad(g, 3));
      }
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

void BM_CLibraryPerGlyph(benchmark::State &state) {
  Fixture &f = fixture();
  if (!f.why.empty()) {
    state.SkipWithError(f.why.c_str());
    return;
  }
  reading::RecPtr rec = reading::make_recognizer(f.base.get(), nullptr, "bench");
  uint16_t codes[64], scores[64];
  for (auto _ : state) {
    for (const reading::Bitmap &g : f.glyphs) {
      orec_image_t image = g.image();
      orec_rect_t rect{0, 0, g.width, g.height};
      benchmark::DoNotOptimize(
          orec_recognition_more(rec.get(), &image, &rect, codes, scores, 0, nullptr, 1));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.glyphs.size()));
}

void BM_Batch(benchmark::State &state) {
  Fixture &f = fixture();
  if (!f.why.empty()) {
    state.SkipWithError(f.why.c_str());
    return;
  }
  reading::BatchRecognizer pool(f.base.get(), nullptr, false, "bench");
  const size_t n = f.glyphs.size();
  std::vector<uint16_t> codes(n), scores(n);
  std::vector<uint32_t> cps(n);
  std::vector<int32_t> statuses(n);
  const auto glyph = [&](size_t i) { return f.glyphs[i]; };
  for (auto _ : state)
    pool.recognize_into(n, static_cast<int>(state.range(0)), 1, glyph, codes.data(), cps.data(),
                        scores.data(), statuses.data());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

BENCHMARK(BM_CLibraryPerGlyph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Batch)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
