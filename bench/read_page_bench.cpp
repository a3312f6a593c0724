// Image input, binarization and layout of whole pages.
//
// BM_PageA4: a grey A4 page at 300 dpi (2480 x 3508) with 60 lines of text
// at an em of 40 pixels, binarized and laid out (no decoding).
//
// BM_PageSet/<set>: every page of a rendered set of the reading evaluation,
// decoded from its file, binarized and laid out, when TARNWICK_READ_PAGES
// names the sets folder, e.g.
//   scripts/read-eval/read_eval.py --sets '*-page-*' --render-only --out build/read-eval
//   TARNWICK_READ_PAGES=build/read-eval/sets build/release/tarnwick_bench \
//     --benchmark_filter=BM_PageSet
// Counters: pages; lines_found against lines_set (the non-blank lines of the
// reference texts); exact_pages, the pages whose line count is right; and
// skew_error, the mean difference in degrees between the skew found and the
// rotation the degradation applied.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "read/layout.h"
#include "render.h"
#include "set_folders.h"

namespace {

void BM_PageA4(benchmark::State &state) {
  const int w = 2480, h = 3508, em = 40;
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h, 255);
  builder::FontRenderer font("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
  if (!font.ok()) {
    state.SkipWithError("DejaVu Serif not installed");
    return;
  }
  const std::string text = "The reading layer cuts pages into lines of text, quickly; ";
  for (int line = 0; line < 60; ++line) {
    const int baseline = 200 + line * 52;
    int pen = 200;
    for (size_t i = 0; pen < w - 200; ++i) {
      const char c = text[(i + static_cast<size_t>(line) * 7) % text.size()];
      builder::GreyImage g;
      if (c == ' ' || !font.render_grey(static_cast<uint8_t>(c), em, {}, g)) {
        pen += em / 3;
        continue;
      }
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
          const int px = pen + x, py = baseline - g.height + y;
          if (px < w && py >= 0 && py < h)
            grey[static_cast<size_t>(py) * w + px] = static_cast<uint8_t>(255 - g.at(x, y));
        }
      pen += g.width + em / 10;
    }
  }
  const reading::Image page = reading::image_from_grey(grey.data(), w, h, w);
  size_t lines = 0;
  for (auto _ : state) {
    const reading::PageLayout layout = reading::analyze_page(page);
    lines = layout.lines.size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines_found"] = static_cast<double>(lines);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PageA4)->Unit(benchmark::kMillisecond);

struct SetPage {
  std::string path;
  int lines = 0;          // non-blank lines of the reference text
  double rotation = 0;    // degrees applied by the degradation
};

std::vector<SetPage> pages_of(const std::string &dir) {
  std::vector<SetPage> pages;
  std::ifstream manifest(dir + "/manifest.tsv");
  std::string row;
  std::getline(manifest, row);  // header
  while (std::getline(manifest, row)) {
    std::istringstream cols(row);
    std::string file, face, em, degradation;
    std::getline(cols, file, '\t');
    std::getline(cols, face, '\t');
    std::getline(cols, em, '\t');
    std::getline(cols, degradation, '\t');
    SetPage p;
    p.path = dir + "/" + file;
    const size_t at = degradation.find("angle ");
    if (at != std::string::npos) p.rotation = std::atof(degradation.c_str() + at + 6);
    std::ifstream ref(dir + "/" + file.substr(0, file.rfind('.')) + ".txt");
    for (std::string line; std::getline(ref, line);)
      if (line.find_first_not_of(" \t\r") != std::string::npos) ++p.lines;
    pages.push_back(p);
  }
  return pages;
}

void BM_PageSet(benchmark::State &state, const std::string &dir) {
  const std::vector<SetPage> pages = pages_of(dir);
  if (pages.empty()) {
    state.SkipWithError("no pages");
    return;
  }
  long found = 0, set = 0, exact = 0;
  double skew_error = 0;
  for (auto _ : state) {
    found = set = exact = 0;
    skew_error = 0;
    for (const SetPage &p : pages) {
      const reading::ImageFile file = reading::ImageFile::open(p.path);
      const reading::PageLayout layout = reading::analyze_page(file.page(1));
      found += static_cast<long>(layout.lines.size());
      set += p.lines;
      exact += static_cast<long>(layout.lines.size()) == p.lines;
      skew_error += std::fabs(layout.skew_degrees - p.rotation);
    }
  }
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["lines_found"] = static_cast<double>(found);
  state.counters["lines_set"] = static_cast<double>(set);
  state.counters["exact_pages"] = static_cast<double>(exact);
  state.counters["skew_error"] = skew_error / static_cast<double>(pages.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pages.size()));
}

// One benchmark per set folder holding pages.
const bool registered = [] {
  const char *root = std::getenv("TARNWICK_READ_PAGES");
  if (root == nullptr) return false;
  for (const std::string &name : bench_sets::set_folders(root, "-page-"))
    benchmark::RegisterBenchmark(("BM_PageSet/" + name).c_str(), BM_PageSet,
                                 std::string(root) + "/" + name)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  return true;
}();

}  // namespace
