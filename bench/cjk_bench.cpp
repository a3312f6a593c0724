// Whole recognitions against the Japanese dictionary data/ja.dic (JIS X
// 0208, thousands of classes): small (em 24) and large (em 96) glyphs of
// kana and kanji, single-threaded and with one recognizer per thread over
// one shared dictionary. The counters give the resident memory that loading
// the dictionary and creating one recognizer added.
//
// Skipped (with a message) when data/ja.dic or the glyph font is absent;
// the dictionary is found through TARNWICK_JA_DIC or data/ja.dic above the
// working folder.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "charsets.h"
#include "render.h"
#include "tarnwick.h"

namespace {

const char *kFont = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";

std::string find_dictionary() {
  if (const char *env = std::getenv("TARNWICK_JA_DIC")) return env;
  std::filesystem::path dir = std::filesystem::current_path();
  for (int up = 0; up < 4; ++up, dir = dir.parent_path())
    if (std::filesystem::exists(dir / "data" / "ja.dic")) return (dir / "data" / "ja.dic").string();
  return {};
}

long resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// The shared dictionary, loaded once, and the memory it took.
struct Shared {
  odic_base_t *base = nullptr;
  double dictionary_bytes = 0, recognizer_bytes = 0;
  std::string why;
  std::mutex creation;  // recognizers are created and deleted one at a time
  Shared() {
    std::string path = find_dictionary();
    if (path.empty()) {
      why = "data/ja.dic not found (scripts/build-cjk-dictionaries.sh ja builds it)";
      return;
    }
    long before = resident_bytes();
    base = odic_base_new(path.c_str());
    if (!base) {
      why = path + ": not loadable";
      return;
    }
    dictionary_bytes = static_cast<double>(resident_bytes() - before);
    before = resident_bytes();
    orec_t *rec = orec_new(base, nullptr);
    recognizer_bytes = static_cast<double>(resident_bytes() - before);
    orec_delete(rec);
  }
};

Shared &shared() {
  static Shared s;
  return s;
}

// Every 23rd character of JIS X 0208 (symbols, kana, both kanji levels) at
// one em size.
const std::vector<builder::Glyph> &glyphs(int em) {
  static std::mutex m;
  static std::vector<std::pair<int, std::vector<builder::Glyph>>> cache;
  std::lock_guard<std::mutex> lock(m);
  for (auto &entry : cache)
    if (entry.first == em) return entry.second;
  std::vector<builder::Glyph> out;
  if (std::filesystem::exists(kFont)) {
    builder::FontRenderer font(kFont);
    std::vector<uint32_t> cps = builder::charset_codepoints("jis0208");
    for (size_t i = 0; i < cps.size(); i += 23) {
      builder::Glyph g;
      if (font.render(cps[i], em, g) && g.width >= 5 && g.height >= 5 && g.width <= 266 && g.height <= 266)
        out.push_back(std::move(g));
    }
  }
  cache.emplace_back(em, std::move(out));
  return cache.back().second;
}

void BM_JaRecognition(benchmark::State &state) {
  Shared &s = shared();
  const std::vector<builder::Glyph> &set = glyphs(static_cast<int>(state.range(0)));
  if (!s.base) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  if (set.empty()) {
    state.SkipWithError("IPA Mincho font not installed");
    return;
  }
  orec_t *rec;
  {
    std::lock_guard<std::mutex> lock(s.creation);
    rec = orec_new(s.base, nullptr);
  }
  size_t i = static_cast<size_t>(state.thread_index()) * 7;
  uint16_t codes[8], scores[8];
  for (auto _ : state) {
    const builder::Glyph &g = set[i++ % set.size()];
    orec_image_t image = g.image();
    orec_rect_t rect{0, 0, g.width, g.height};
    benchmark::DoNotOptimize(orec_recognition(rec, &image, &rect, codes, scores, 8));
  }
  {
    std::lock_guard<std::mutex> lock(s.creation);
    orec_delete(rec);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    state.counters["dict_MB"] = s.dictionary_bytes / 1e6;
    state.counters["rec_KB"] = s.recognizer_bytes / 1e3;
  }
}

// One thread, then one recognizer per thread on every core.
void threads(benchmark::internal::Benchmark *b) {
  int cores = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  b->Arg(24)->Arg(96);
  for (int t = 1; t < cores; t *= 2) b->Threads(t);
  b->Threads(cores);
}

BENCHMARK(BM_JaRecognition)->Apply(threads)->UseRealTime();

}  // namespace
