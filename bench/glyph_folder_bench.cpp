// Whole recognitions over a folder of rendered glyphs (the PBM files that
// `tarnwick render` writes, listed in its labels.tsv) against one
// dictionary, on one thread and with one recognizer per thread over the
// shared dictionary, with the plain and with the fast routines:
//
//   tarnwick render --fonts validation --chars '!-~' -o /tmp/glyphs
//   TARNWICK_BENCH_DIC=data/ascii.dic TARNWICK_BENCH_GLYPHS=/tmp/glyphs \
//     build/release/tarnwick_bench --benchmark_filter=BM_GlyphFolder
//
// Skipped (with a message) unless both variables are set.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/simd_choice.h"
#include "rec/distance.h"
#include "tarnwick.h"

namespace {

struct Bitmap {
  int width = 0, height = 0, bytes_per_row = 0;
  std::vector<uint8_t> bits;
};

// A binary PBM (P4) file; false for anything else.
bool read_pbm(const std::string &path, Bitmap &out) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  if (!(f >> magic) || magic != "P4" || !(f >> out.width >> out.height) || out.width <= 0 ||
      out.height <= 0)
    return false;
  f.get();
  out.bytes_per_row = (out.width + 7) / 8;
  out.bits.resize(static_cast<size_t>(out.bytes_per_row) * static_cast<size_t>(out.height));
  f.read(reinterpret_cast<char *>(out.bits.data()), static_cast<std::streamsize>(out.bits.size()));
  return static_cast<bool>(f);
}

struct Folder {
  odic_base_t *base = nullptr;
  std::vector<Bitmap> glyphs;
  std::string why;
  std::mutex creation;  // recognizers are created and deleted one at a time

  Folder() {
    const char *dic = std::getenv("TARNWICK_BENCH_DIC");
    const char *dir = std::getenv("TARNWICK_BENCH_GLYPHS");
    if (dic == nullptr || dir == nullptr) {
      why = "set TARNWICK_BENCH_DIC and TARNWICK_BENCH_GLYPHS";
      return;
    }
    base = odic_base_new(dic);
    if (base == nullptr) {
      why = std::string(dic) + ": not loadable";
      return;
    }
    std::ifstream labels(std::string(dir) + "/labels.tsv");
    std::string line;
    while (std::getline(labels, line)) {
      Bitmap b;
      if (read_pbm(std::string(dir) + "/" + line.substr(0, line.find('\t')), b))
        glyphs.push_back(std::move(b));
    }
    if (glyphs.empty()) why = std::string(dir) + "/labels.tsv lists no readable PBM file";
  }
  ~Folder() {
    if (base != nullptr) odic_base_delete(base);
  }
};

Folder &folder() {
  static Folder f;
  return f;
}

void BM_GlyphFolder(benchmark::State &state) {
  Folder &f = folder();
  if (!f.why.empty()) {
    state.SkipWithError(f.why.c_str());
    return;
  }
  const bool fast = state.range(0) != 0;
  orec_t *rec = nullptr;
  {
    std::lock_guard<std::mutex> lock(f.creation);
    if (state.thread_index() == 0) tw::simd_force(fast ? tw::simd_best : tw::simd_plain);
    rec = orec_new(f.base, nullptr);
  }
  size_t i = static_cast<size_t>(state.thread_index()) * 101;
  uint16_t codes[10], scores[10];
  for (auto _ : state) {
    const Bitmap &g = f.glyphs[i++ % f.glyphs.size()];
    const orec_image_t image{g.bits.data(), g.bytes_per_row, g.width, g.height};
    const orec_rect_t rect{0, 0, g.width, g.height};
    benchmark::DoNotOptimize(orec_recognition(rec, &image, &rect, codes, scores, 10));
  }
  {
    std::lock_guard<std::mutex> lock(f.creation);
    orec_delete(rec);
    if (state.thread_index() == 0) tw::simd_force(tw::simd_best);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(fast ? "fast" : "plain");
}

// Plain and fast, one thread and then one recognizer per thread on every core.
void routines_by_threads(benchmark::internal::Benchmark *b) {
  const int cores = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  b->Arg(0)->Arg(1);
  for (int t = 1; t < cores; t *= 2) b->Threads(t);
  b->Threads(cores);
  b->UseRealTime();
}

BENCHMARK(BM_GlyphFolder)->Apply(routines_by_threads);

}  // namespace
